// The vibration query through the public interface, and the detector fed by a
// running channel.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "eis.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace {

using eis_test::FakeApp;
using eis_test::Level;
namespace log_capture = eis_test::log_capture;

constexpr const char *kQuery = "eis_get_vibrate_frequency_mc";

// A record the library must leave alone when it refuses.
eis_vibrate_freq_t sentinel() {
    eis_vibrate_freq_t f;
    std::memset(&f, 0x5A, sizeof f);
    return f;
}

bool untouched(const eis_vibrate_freq_t &f) {
    const eis_vibrate_freq_t s = sentinel();
    return std::memcmp(&f, &s, sizeof f) == 0;
}

class VibrationQuery : public ::testing::Test {
protected:
    void SetUp() override { log_capture::clear(); }
};

TEST_F(VibrationQuery, RefusedArguments) {
    struct Case {
        uint32_t channel;
        bool null_record;
        const char *message;
    };
    const Case cases[] = {
        {4, false, "Invalid channel 4, only channels 0 to 3 exist.\n"},
        {0xFFFFFFFFu, false, "Invalid channel 4294967295, only channels 0 to 3 exist.\n"},
        {0, true, "Channel 0: vibrate freq ptr is NULL.\n"},
        {3, true, "Channel 3: vibrate freq ptr is NULL.\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        log_capture::clear();
        eis_vibrate_freq_t f = sentinel();
        EXPECT_EQ(eis_get_vibrate_frequency_mc(c.channel, c.null_record ? nullptr : &f), -1);
        EXPECT_TRUE(untouched(f));
        EXPECT_EQ(log_capture::count(Level::error, kQuery, c.message), 1u) << log_capture::dump();
    }
    log_capture::clear();
    EXPECT_EQ(get_vibrate_frequency(nullptr), -1);
    EXPECT_EQ(log_capture::count(Level::error, kQuery, "Channel 0: vibrate freq ptr is NULL.\n"),
              1u);
}

TEST_F(VibrationQuery, ChannelNeverSetUpReadsAsDetectionOff) {
    // No test of this program sets up channel 3.
    eis_vibrate_freq_t f = sentinel();
    EXPECT_EQ(eis_get_vibrate_frequency_mc(3, &f), -2);
    EXPECT_TRUE(untouched(f));
    EXPECT_EQ(log_capture::count(Level::error, kQuery,
                                 "Channel 3: vibration frequency detect is NOT enabled\n"),
              1u)
        << log_capture::dump();
}

TEST_F(VibrationQuery, DetectionOffOnASetUpChannel) {
    FakeApp app(1);
    ASSERT_EQ(app.do_setup(), 0) << log_capture::dump();
    eis_vibrate_freq_t f = sentinel();
    EXPECT_EQ(eis_get_vibrate_frequency_mc(1, &f), -2);
    EXPECT_TRUE(untouched(f));
    EXPECT_EQ(log_capture::count(Level::error, kQuery,
                                 "Channel 1: vibration frequency detect is NOT enabled\n"),
              1u)
        << log_capture::dump();
}

TEST_F(VibrationQuery, DetectionOnBeforeAnyVibrationGivesZeros) {
    FakeApp app(0);
    app.setup().vibration_control = EIS_VIB_DETECT_ENABLE;
    ASSERT_EQ(app.do_setup(), 0) << log_capture::dump();
    eis_vibrate_freq_t f = sentinel();
    EXPECT_EQ(get_vibrate_frequency(&f), 0);
    EXPECT_EQ(f.pitch, 0.0f);
    EXPECT_EQ(f.yaw, 0.0f);
    EXPECT_EQ(f.rotate, 0.0f);
    EXPECT_EQ(f.reserved, 0u);
    EXPECT_TRUE(log_capture::find(Level::error, kQuery).empty());
}

TEST_F(VibrationQuery, RunningChannelMeasuresAFiveHertzPitchVibration) {
    // 1000 counts at 16.4 counts per deg/s is about 1 rad/s, far outside the
    // dead band.  Sample n carries counter n; the detector was seeded with
    // counter 0, so the ninth sign change (sample 900) gives 500 * 9 / 900.
    FakeApp app(2);
    app.setup().vibration_control = EIS_VIB_DETECT_ENABLE;
    ASSERT_EQ(app.do_setup(), 0) << log_capture::dump();
    ASSERT_EQ(app.open(), 0);

    constexpr int kPerFrame = 33;
    constexpr int kFrames = 31;
    eis_vibrate_freq_t f{};
    for (int frame = 0; frame < kFrames; ++frame) {
        eis_test::ScriptedFrame s =
            eis_test::make_frame(1000u + static_cast<uint32_t>(frame), kPerFrame, 0, 0, 0, 1.0f,
                                 static_cast<uint32_t>(frame * kPerFrame));
        for (int i = 0; i < kPerFrame; ++i) {
            const double n = frame * kPerFrame + i;
            s.stats.samples[i].gyro_y = static_cast<int16_t>(
                std::lround(1000.0 * std::sin(2.0 * M_PI * 5.0 * (n + 0.5) / 1000.0)));
        }
        app.push(s);
        // Queried while the worker may be updating the detector.
        ASSERT_EQ(eis_get_vibrate_frequency_mc(2, &f), 0);
    }
    ASSERT_TRUE(app.wait_processed(kFrames)) << log_capture::dump();
    ASSERT_EQ(eis_get_vibrate_frequency_mc(2, &f), 0);
    EXPECT_EQ(f.pitch, 5.0f);
    EXPECT_EQ(f.yaw, 0.0f);
    EXPECT_EQ(f.rotate, 0.0f);
    EXPECT_EQ(log_capture::count(Level::debug, "get_dir_vib_freq",
                                 "****** pitch frequency: 5.000000********** \n"),
              1u)
        << log_capture::dump();
    EXPECT_EQ(app.close(), 0);

    // The measurement survives close.
    ASSERT_EQ(eis_get_vibrate_frequency_mc(2, &f), 0);
    EXPECT_EQ(f.pitch, 5.0f);
}

// A steady 2 Hz pitch shake whose amplitude is a small multiple of the dead
// band.  At 2x a third of the samples lie inside the band, around every zero
// crossing, but no quiet stretch lasts anywhere near 512 samples: the axis
// is shaking all the time and must never read as still.
TEST_F(VibrationQuery, SteadyShakeNearTheDeadBandNeverReadsZero) {
    constexpr int kPerFrame = 33;
    constexpr int kFramesAfterFirstReading = 210;
    // 0.01 rad/s, the default dead band, in counts of 16.4 per deg/s.
    const double band_counts = 0.01 * 180.0 / M_PI * 16.4;
    for (const double times : {2.0, 10.0}) {
        SCOPED_TRACE(times);
        FakeApp app(1);
        app.setup().vibration_control = EIS_VIB_DETECT_ENABLE;
        ASSERT_EQ(app.do_setup(), 0) << log_capture::dump();
        ASSERT_EQ(app.open(), 0);

        int first_reading = -1;
        int zero_frames = 0;
        eis_vibrate_freq_t f{};
        for (int frame = 0; first_reading < 0 || frame < first_reading + kFramesAfterFirstReading;
             ++frame) {
            ASSERT_LT(frame, 400) << "no frequency was ever measured";
            eis_test::ScriptedFrame s =
                eis_test::make_frame(1000u + static_cast<uint32_t>(frame), kPerFrame, 0, 0, 0, 1.0f,
                                     static_cast<uint32_t>(frame * kPerFrame));
            for (int i = 0; i < kPerFrame; ++i) {
                const double n = frame * kPerFrame + i;
                s.stats.samples[i].gyro_y = static_cast<int16_t>(std::lround(
                    times * band_counts * std::sin(2.0 * M_PI * 2.0 * (n + 0.5) / 1000.0)));
            }
            app.push(s);
            ASSERT_TRUE(app.wait_processed(static_cast<size_t>(frame) + 1));
            ASSERT_EQ(eis_get_vibrate_frequency_mc(1, &f), 0);
            if (first_reading < 0) {
                if (f.pitch != 0.0f) first_reading = frame;
            } else if (f.pitch == 0.0f) {
                ++zero_frames;
            }
            if (f.pitch != 0.0f) {
                EXPECT_NEAR(f.pitch, 2.0f, 0.1f) << "frame " << frame;
            }
        }
        EXPECT_EQ(zero_frames, 0) << "of " << kFramesAfterFirstReading << " frames";
        EXPECT_EQ(log_capture::count(Level::debug, "get_dir_vib_freq",
                                     "****** pitch frequency: zero ********** \n"),
                  0u);
        EXPECT_EQ(app.close(), 0);
        log_capture::clear();
    }
}

TEST_F(VibrationQuery, InvalidGravityAxisDoesNotStopSetup) {
    FakeApp app(1);
    app.setup().gravity_axis = 3;
    EXPECT_EQ(app.do_setup(), 0) << log_capture::dump();
    EXPECT_EQ(log_capture::count(Level::error, "filter_setup", "Invalid gravity axis 3\n"), 1u);
}

}  // namespace
