// Sensor timing and stabilisation margins.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "init/init_sequence.h"
#include "init/margin.h"
#include "init/sensor_timing.h"
#include "support/log_capture.h"
#include "support/setup_builder.h"

namespace {

using eis_test::Level;
namespace logs = eis_test::log_capture;

// Googletest builds a new fixture object for each test, so each test starts with its own
// value-initialised context, but the cases looped inside one test share it. The aliases below
// reuse this fixture under separate suite names.
class StepTest : public ::testing::Test {
protected:
    // The log checks count messages, so text left from an earlier test must be gone first.
    void SetUp() override { logs::clear(); }
    std::unique_ptr<eis::eis_context_t> ctx = std::make_unique<eis::eis_context_t>();
};

using SensorTiming = StepTest;

TEST_F(SensorTiming, LineTimeFromFrameTimeOrFromTheSetup) {
    struct Case {
        const char *what;
        int32_t bin_y;
        double vblank;
        double given_line_time;
        double line_time;
        bool message;
    };
    const double frame = 1000.0 / 30.0;
    // The computed line time is the frame time less the blanking, spread over 1080 lines:
    // (33.333333 - 1.0) / 1080 = 0.029938272 ms. Binning by 2 leaves it unchanged. A given
    // 0.0299383 is only 2.8e-8 away and counts as equal, so the computed value is kept without a
    // message. A given 0.03 is 6.2e-5 away, so it wins and is reported.
    const Case cases[] = {
        {"computed", 1, 1.0, 0.0, 0.029938272, true},
        {"binned", 2, 1.0, 0.0, 0.029938272, true},
        {"binned, given one vin line", 2, 1.0, 0.0299383, 0.029938272, false},
        {"given, equal within tolerance", 1, 1.0, 0.0299383, 0.029938272, false},
        {"given, different", 1, 1.0, 0.03, 0.03, true},
        {"blanking fills the frame", 1, frame, 0.0, 0.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        logs::clear();
        eis_setup_t s = eis_test::default_setup(0);
        s.vin_bin.y = c.bin_y;
        s.vin_vblank = c.vblank;
        s.line_time_in_ms = c.given_line_time;
        s.modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_DOL_HDR, EIS_FILTER_ACTION);
        ASSERT_EQ(eis::init_eis_timing(*ctx, s), 0) << logs::dump();
        EXPECT_EQ(ctx->vin_height, 1080);
        EXPECT_DOUBLE_EQ(ctx->frame_time_in_ms, frame);
        EXPECT_DOUBLE_EQ(ctx->vblank_in_ms, c.vblank);
        // The 1e-9 bound is tighter than the 2.8e-8 gap in the tolerance cases, so storing the
        // given value there would fail.
        EXPECT_NEAR(ctx->line_time_in_ms, c.line_time, 1e-9);
        EXPECT_EQ(ctx->sensor_mode, EIS_SENSOR_ROLLING_SHUTTER_DOL_HDR);
        const auto debug = logs::find(Level::debug, "init_eis_timing");
        ASSERT_EQ(debug.size(), c.message ? 1u : 0u);
        if (c.message) {
            char expected[128];
            // The second number is the computed line time, not the one stored: with 0.03 given,
            // the context holds 0.03 while the message shows 0.029938.
            std::snprintf(expected, sizeof expected,
                          "setup: line_time_in_ms %f; eis context line_time_in_ms %f\n",
                          c.given_line_time, (frame - c.vblank) / 1080.0);
            EXPECT_EQ(debug[0].text, expected);
        }
    }
}

TEST_F(SensorTiming, RefusesZeroFrameRateAndOverlongBlanking) {
    eis_setup_t s = eis_test::default_setup(1);
    s.modes = EIS_MODES(EIS_SENSOR_GLOBAL_SHUTTER_LINEAR, EIS_FILTER_ACTION);
    // Above 0 but small enough to be treated as zero, so the check is not an exact comparison with
    // 0.
    s.vin_frame_rate = 0.0000004;
    EXPECT_EQ(eis::init_eis_timing(*ctx, s), -1);
    EXPECT_TRUE(
        logs::contains(Level::error, "init_eis_timing", "Channel 1: VIN frame rate is zero\n"));
    // A refused frame rate leaves these fields at 0, so this must be checked before the second
    // call below stores its values in the same context.
    EXPECT_EQ(ctx->frame_time_in_ms, 0.0);
    EXPECT_EQ(ctx->line_time_in_ms, 0.0);
    EXPECT_EQ(ctx->sensor_mode, 0);

    logs::clear();
    s.vin_frame_rate = 30.0;
    s.vin_vblank = 40.0;
    EXPECT_EQ(eis::init_eis_timing(*ctx, s), -1);
    EXPECT_TRUE(logs::contains(Level::error, "init_eis_timing",
                               "Channel 1: Vertical blanking of 40.000000 ms is longer than the "
                               "frame time of 33.333333 ms.\n"))
        << logs::dump();
    // The times are stored before the blanking is judged.
    EXPECT_DOUBLE_EQ(ctx->vblank_in_ms, 40.0);
    EXPECT_DOUBLE_EQ(ctx->frame_time_in_ms, 1000.0 / 30.0);
    // The sensor mode is stored as well, although the call returns -1.
    EXPECT_EQ(ctx->sensor_mode, EIS_SENSOR_GLOBAL_SHUTTER_LINEAR);
}

using Margin = StepTest;

// The margins read the geometry of the channel: premain and EIS output sizes
// and the focal length.
void set_geometry(eis::eis_context_t &c, uint32_t pw, uint32_t ph, uint32_t ew, uint32_t eh,
                  float focal_length) {
    c.vin_area.width = pw;
    c.vin_area.height = ph;
    c.eis_output_area.width = ew;
    c.eis_output_area.height = eh;
    c.focal_length = focal_length;
}

TEST_F(Margin, PitchAndYawFromTheSpareBorderRollFromTheTrueRoom) {
    struct Case {
        const char *what;
        uint32_t ew, eh;
        float focal_length;
        float roll_room;
        double pitch, yaw;
    };
    // Each margin is half the spare border over the focal length: pitch (1080 - 972) / 2 / 1500 =
    // 0.036 and yaw (1920 - 1728) / 2 / 1500 = 0.064. The small window shows that this is the
    // plain ratio and not its arctangent: 952 / 1500 is 0.635, where the arctangent would be
    // 0.566.
    const Case cases[] = {
        {"1728x972", 1728, 972, 1500.0f, 0.0479f, 0.036, 0.064},
        {"widened by the FoV factor", 1728, 972, 1666.6667f, 0.043f, 0.036 / 1.1111112,
         0.064 / 1.1111112},
        {"no spare border", 1920, 1080, 1500.0f, 0.0f, 0.0, 0.0},
        {"small window", 16, 8, 1500.0f, 1.0f, 536.0 / 1500, 952.0 / 1500},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        set_geometry(*ctx, 1920, 1080, c.ew, c.eh, c.focal_length);
        // The roll margin is copied from this field, so it has to be set before the call.
        ctx->true_room_rad[eis::AXIS_ROTATE] = c.roll_room;
        eis::init_eis_margin(*ctx, eis_test::default_setup(0));
        EXPECT_NEAR(ctx->margin.pitch, c.pitch, 1e-6);
        EXPECT_NEAR(ctx->margin.yaw, c.yaw, 1e-6);
        // Exact equality holds because widening a float to double loses nothing.
        EXPECT_EQ(ctx->margin.rotate, static_cast<double>(c.roll_room));
    }
    // The loop ended on the small window, so the geometry is set again for the message check.
    set_geometry(*ctx, 1920, 1080, 1728, 972, 1500.0f);
    ctx->true_room_rad[eis::AXIS_ROTATE] = 0.0479f;
    logs::clear();
    eis::init_eis_margin(*ctx, eis_test::default_setup(0));
    const auto debug = logs::find(Level::debug, "init_eis_margin");
    ASSERT_FALSE(debug.empty());
    EXPECT_EQ(debug[0].text, "Margin: Pitch: 0.036000, Yaw: 0.064000, Rotate: 0.047900\n");
}

TEST_F(Margin, AdaptiveMarginRatioInPercent) {
    struct Case {
        unsigned percent;
        float ratio;
        bool default_message;
    };
    // Percentages from 1 to 99 are divided by 100; 0, 100 and 255 fall back to 0.7 with a message.
    const Case cases[] = {{1, 0.01f, false}, {50, 0.5f, false}, {99, 0.99f, false},
                          {0, 0.7f, true},   {100, 0.7f, true}, {255, 0.7f, true}};
    // The ratio does not depend on the geometry, but the same call also divides the border by the
    // focal length.
    set_geometry(*ctx, 1920, 1080, 1728, 972, 1500.0f);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.percent);
        logs::clear();
        eis_setup_t s = eis_test::default_setup(0);
        // The neighbouring flag bits must not leak into the ratio.
        s.flags = static_cast<uint16_t>((c.percent << EIS_FLAG_ADAPTIVE_MARGIN_RATIO_SHIFT) |
                                        EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE | EIS_FLAG_LDC_ENABLE);
        eis::init_eis_margin(*ctx, s);
        EXPECT_FLOAT_EQ(ctx->adaptive_margin_ratio, c.ratio);
        EXPECT_EQ(logs::count(Level::debug, "init_eis_margin",
                              "Use default value for adaptive_margin_ratio.\n"),
                  c.default_message ? 1u : 0u);
    }
}

}  // namespace
