// The statistics request and the application of the delivered frame
// information.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

#include "support/fake_app.h"
#include "support/log_capture.h"
#include "worker/motion_filters.h"
#include "worker/statistics.h"
#include "worker_context.h"

namespace eis_test {
namespace {

using eis::eis_context_t;

// get_stats_rt is a plain function pointer: the test's body sits behind it.
std::function<int(eis_stats_t *, eis_frame_info_t *)> g_stats_body;
eis_frame_info_t g_received;

int stats_stub(eis_stats_t *stats, eis_frame_info_t *info) {
    std::memcpy(&g_received, info, sizeof g_received);
    return g_stats_body ? g_stats_body(stats, info) : 1;
}

class Statistics : public ::testing::Test {
protected:
    Statistics() {
        ctx.get_stats_rt = stats_stub;
        ctx.channel_id = 2;
        ctx.vin_height = 997;
        ctx.pixel_pitch = {2.0f, 2.5f};
        ctx.efl_um = 3000.0f;
        ctx.focal_length = 1500.0f;
        ctx.fov_factor = 1.0f;
        g_stats_body = nullptr;
        log_capture::clear();
    }
    ~Statistics() override { g_stats_body = nullptr; }

    WorkerContext w;
    eis_context_t &ctx = *w;
};

TEST_F(Statistics, RequestCarriesChannelRtParamAndPdataOnly) {
    for (int i = 0; i < 16; ++i) ctx.rt_param.reserved0[i] = static_cast<uint8_t>(i + 1);
    for (int i = 0; i < 8; ++i) ctx.rt_param.reserved1[i] = static_cast<uint8_t>(0x80 + i);
    ctx.rt_param.pitch_filter_scale = 128;
    ctx.rt_param.rt_flags = 3;
    ctx.rt_param.yaw_filter_scale = 64;
    ctx.rt_param.rotate_filter_scale = 200;
    int app_data = 0;
    ctx.user_context.pdata = &app_data;
    std::memset(&ctx.frame_info, 0xAB, sizeof ctx.frame_info);  // last frame's leftovers

    EXPECT_EQ(eis::get_rt_eis_param(ctx), -1);  // the stub has nothing yet

    eis_frame_info_t want;
    std::memset(&want, 0, sizeof want);
    want.channel = 2;
    want.rt_param = ctx.rt_param;
    want.pdata = &app_data;
    EXPECT_EQ(std::memcmp(&g_received, &want, sizeof want), 0);

    // Without a registered user context the pointer is null.
    ctx.user_context.pdata = nullptr;
    eis::get_rt_eis_param(ctx);
    EXPECT_EQ(g_received.pdata, nullptr);
}

TEST_F(Statistics, NothingChangesWhenNoFrameIsDelivered) {
    ctx.cur_frame_pts = 17;
    ctx.shutter_in_ms = 2.0;
    ctx.sample_count = 9;
    g_stats_body = [](eis_stats_t *stats, eis_frame_info_t *info) {
        stats->sample_count = 100;
        info->frame_pts = 99;
        info->shutter_time = 30.0f;
        return -5;
    };
    EXPECT_EQ(eis::get_rt_eis_param(ctx), -1);
    EXPECT_EQ(ctx.cur_frame_pts, 17u);
    EXPECT_EQ(ctx.shutter_in_ms, 2.0);
    EXPECT_EQ(ctx.sample_count, 9);
    EXPECT_TRUE(log_capture::messages().empty());
}

TEST_F(Statistics, DeliveredFrameInformationIsApplied) {
    static const eis_gyro_sample_t shift = {7, 11, -12, 13, 1, 2, 3, {}};
    g_stats_body = [](eis_stats_t *stats, eis_frame_info_t *info) {
        stats->sample_count = 65536 + 5;
        info->shutter_time = 4.5f;
        info->info_flags = EIS_INFO_EFL_UPDATE | EIS_INFO_TIMING_UPDATE;
        info->efl = 4000;
        info->frame_rate = 1000;  // one frame per second
        info->vblank = 3.0;
        info->frame_pts = 4242;
        info->rt_param.yaw_filter_scale = 9;
        info->rt_param.rt_flags = EIS_RT_LDC_ENABLE;
        info->gyro_shift_update = &shift;
        return 0;
    };
    ASSERT_EQ(eis::get_rt_eis_param(ctx), 0);

    EXPECT_EQ(std::memcmp(&ctx.gyro_ref.gyro_shift, &shift, sizeof shift), 0);
    EXPECT_EQ(ctx.shutter_in_ms, 4.5);
    EXPECT_EQ(ctx.rt_param.yaw_filter_scale, 9);
    EXPECT_EQ(ctx.rt_param.rt_flags, EIS_RT_LDC_ENABLE);
    EXPECT_EQ(ctx.efl_um, 4000.0f);
    EXPECT_EQ(ctx.focal_length, (2000.0f + 1600.0f) * 0.5f);
    EXPECT_EQ(ctx.frame_time_in_ms, 1000.0);
    EXPECT_EQ(ctx.vblank_in_ms, 3.0);
    EXPECT_EQ(ctx.line_time_in_ms, 1.0);  // (1000 - 3) / 997 lines
    EXPECT_EQ(ctx.cur_frame_pts, 4242u);
    EXPECT_EQ(ctx.sync_info.frame_pts, 4242u);
    EXPECT_EQ(ctx.sample_count, 5);  // low 16 bits of the count word
    EXPECT_TRUE(log_capture::messages().empty()) << log_capture::dump();

    // Offsets stay until the next update; flags without values change nothing.
    g_stats_body = [](eis_stats_t *, eis_frame_info_t *info) {
        info->info_flags = EIS_INFO_EFL_UPDATE;
        info->efl = 0;
        info->frame_pts = 4243;
        return 0;
    };
    ASSERT_EQ(eis::get_rt_eis_param(ctx), 0);
    EXPECT_EQ(ctx.gyro_ref.gyro_shift.gyro_z, 13);
    EXPECT_EQ(ctx.efl_um, 4000.0f);
    EXPECT_EQ(ctx.frame_time_in_ms, 1000.0);
    EXPECT_EQ(ctx.shutter_in_ms, 0.0);  // the shutter is taken from every frame
    // The block handed back unchanged keeps the application's last values.
    EXPECT_EQ(ctx.rt_param.yaw_filter_scale, 9);
}

TEST_F(Statistics, ZeroFrameRateKeepsThePreviousTiming) {
    ctx.frame_time_in_ms = 33.0;
    ctx.vblank_in_ms = 1.0;
    ctx.line_time_in_ms = 0.03;
    g_stats_body = [](eis_stats_t *, eis_frame_info_t *info) {
        info->info_flags = EIS_INFO_TIMING_UPDATE;
        info->frame_rate = 0;
        info->vblank = 8.0;
        return 0;
    };
    ASSERT_EQ(eis::get_rt_eis_param(ctx), 0);
    EXPECT_EQ(ctx.frame_time_in_ms, 33.0);
    EXPECT_EQ(ctx.vblank_in_ms, 1.0);
    EXPECT_EQ(ctx.line_time_in_ms, 0.03);
}

TEST_F(Statistics, ShutterWarningAboveElevenMilliseconds) {
    const struct {
        float shutter;
        bool warns;
    } cases[] = {{11.0f, false}, {11.000001f, false}, {11.01f, true}, {33.0f, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.shutter);
        static float shutter;
        shutter = c.shutter;
        g_stats_body = [](eis_stats_t *, eis_frame_info_t *info) {
            info->shutter_time = shutter;
            return 0;
        };
        log_capture::clear();
        ASSERT_EQ(eis::get_rt_eis_param(ctx), 0);
        char want[200];
        std::snprintf(want, sizeof want,
                      "EIS correction is NOT guaranteed under current shutter time %f ms.  "
                      "Recommend smaller than 11.000000 ms\n",
                      static_cast<double>(c.shutter));
        EXPECT_EQ(log_capture::count(Level::debug, "get_rt_eis_param", want), c.warns ? 1u : 0u)
            << log_capture::dump();
    }
}

// The bias windows handed back by the application are those the filters of
// the same frame use.
TEST_F(Statistics, ReturnedRtParamTakesEffectInTheSameFrame) {
    w.set_state_bits(EIS_FILTER_STATIONARY, 1, 0);
    ctx.rt_param.yaw_filter_scale = 64;
    g_stats_body = [](eis_stats_t *stats, eis_frame_info_t *info) {
        stats->sample_count = 4;
        for (int i = 0; i < 4; ++i) stats->samples[i].gyro_z = 50;
        info->rt_param.yaw_filter_scale = 1;  // the whole rate becomes bias
        return 0;
    };
    ASSERT_EQ(eis::get_rt_eis_param(ctx), 0);
    eis::filter_frame_samples(ctx);
    EXPECT_EQ(ctx.rate_mean[eis::AXIS_YAW], 50.0);
    EXPECT_EQ(ctx.frame_angles[3][eis::AXIS_YAW], 0.0);
}

// The exposure window spans the frame's readout (frame time less blanking)
// whatever the vertical binning, at set-up and after every timing update; a
// line time given at set-up is the time of one vin line.  The channel runs
// disabled in the customised filter mode, whose yaw filter stores each
// sample's counter as its angle, so the window's entries name the samples it
// took.  Sample k of a batch of N lies at k * T / N.
void label_by_counter(double *angle, const eis_gyro_sample_t *sample) {
    *angle = static_cast<double>(sample->counter);
}
void keep_angle(double *, const eis_gyro_sample_t *) {}

TEST(StatisticsChannel, ExposureWindowSpansTheReadoutWhateverTheBinning) {
    struct Window {
        int first;  // sample indexes within the batch
        int last;
    };
    struct Case {
        const char *what;
        int32_t bin_y;
        double line_time;  // given at set-up, 0 for none
        Window at_setup;
    };
    // Set-up: 30 Hz, blanking 2 ms, 1080 lines; a 3 kHz gyro gives 100
    // samples a frame (3 per ms) and the shutter is 0.2 ms.  The first line's
    // exposure starts at D = 2 - 0.2 = 1.8 ms and that of the line after the
    // last at E = D + 31.333 = 33.133 ms: the window runs from sample
    // trunc(1.8 * 3 - 1) = 4 to trunc(33.133 * 3) = 99.  One vin line lasts
    // 31.333 / 1080 = 0.0290123457 ms.  A measured line time of 0.025 ms
    // ends the window at trunc((1.8 + 27) * 3) = 86.
    const Case cases[] = {
        {"no binning", 1, 0.0, {4, 99}},
        {"binning 2", 2, 0.0, {4, 99}},
        {"binning 3", 3, 0.0, {4, 99}},
        {"no binning, line time of one vin line", 1, 0.0290123457, {4, 99}},
        {"binning 2, line time of one vin line", 2, 0.0290123457, {4, 99}},
        {"binning 3, line time of one vin line", 3, 0.0290123457, {4, 99}},
        {"binning 2, measured line time", 2, 0.025, {4, 86}},
    };
    // A timing update of the set-up's own 30 Hz and 2 ms gives the readout
    // of the set-up.  One to 25 Hz (T = 40 ms, 120 samples) and blanking 5 ms
    // reads out in 35 ms: D = 4.8 ms, E = 39.8 ms, samples
    // trunc(4.8 * 3 - 1) = 13 to trunc(39.8 * 3) = 119.
    const Window same_timing{4, 99};
    const Window new_rate{13, 119};

    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FakeApp app(1);
        eis_setup_t &s = app.setup();
        s.vin_bin.y = c.bin_y;
        s.vin_vblank = 2.0;
        s.gyro_sample_rate = 3000;
        s.line_time_in_ms = c.line_time;
        s.modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, EIS_FILTER_CUSTOMIZED);
        s.func_yaw_filter = label_by_counter;
        s.func_pitch_filter = keep_angle;
        s.func_rotate_filter = keep_angle;
        ASSERT_EQ(app.do_setup(), EIS_OK) << log_capture::dump();
        ASSERT_EQ(app.open(), EIS_OK);

        const eis_context_t &ctx = *eis::channel_context(1);
        // Frame f's samples count from 1000 * f.
        const auto deliver = [&](uint32_t frame, int samples, uint32_t rate_mhz, double vblank) {
            ScriptedFrame f = make_frame(1000 + 33 * frame, samples, 0, 0, 0, 0.2f, 1000 * frame);
            if (rate_mhz != 0) {
                f.info.info_flags = EIS_INFO_TIMING_UPDATE;
                f.info.frame_rate = rate_mhz;
                f.info.vblank = vblank;
            }
            app.push(f);
            // The worker is back in get_stats_rt, done with the window.
            EXPECT_TRUE(app.wait_processed(frame)) << log_capture::dump();
            if (ctx.window_count < 1) return Window{-1, -1};
            const double base = 1000.0 * frame;
            return Window{
                static_cast<int>(ctx.window_angles[0][eis::AXIS_YAW] - base),
                static_cast<int>(ctx.window_angles[ctx.window_count - 1][eis::AXIS_YAW] - base)};
        };
        const auto expect_window = [](const char *when, Window got, Window want) {
            EXPECT_EQ(got.first, want.first) << when;
            EXPECT_EQ(got.last, want.last) << when;
        };
        expect_window("at set-up", deliver(1, 100, 0, 0.0), c.at_setup);
        expect_window("after the set-up's timing", deliver(2, 100, 30000, 2.0), same_timing);
        expect_window("after 25 Hz", deliver(3, 120, 25000, 5.0), new_rate);
        EXPECT_EQ(app.close(), EIS_OK);
    }
}

// A frame that reports the set-up's own focal length changes nothing, also
// for a lens wider than 180 degrees whose set-up applies the field-of-view
// factor.
TEST(StatisticsChannel, FocalLengthUpdateKeepsTheFieldOfViewFactor) {
    for (float fov : {120.0f, 200.0f}) {
        SCOPED_TRACE(fov);
        FakeApp app(1);
        app.setup().lens_fov = fov;
        const std::vector<ScriptedFrame> plain = panning_frames(3, 300);
        std::vector<ScriptedFrame> reported = plain;
        for (ScriptedFrame &f : reported) {
            f.info.info_flags = EIS_INFO_EFL_UPDATE;
            f.info.efl = static_cast<uint32_t>(app.setup().lens_focal_length);
        }
        const auto without = app.run_frames(plain);
        ASSERT_EQ(without.size(), plain.size()) << log_capture::dump();
        EXPECT_EQ(first_difference(without, app.run_frames(reported)), "");
    }
}

// Frame information that cannot describe a frame is ignored with a message
// naming the field: the channel keeps its previous timing and shutter, and
// the frame itself is still processed and sent.
TEST(StatisticsChannel, MeaninglessFrameInformationIsIgnored) {
    const float nan_f = std::nanf("");
    const double nan = std::nan("");
    struct Case {
        const char *what;
        uint32_t frame_rate;  // with a timing update when not ~0u
        double vblank;
        float shutter;
        const char *message;
    };
    const Case cases[] = {
        {"frame rate 0", 0, 8.0, 2.5f,
         "Channel 1: Timing update ignored: frame_rate 0 gives no frame time.\n"},
        {"negative blanking", 30000, -1.0, 2.5f,
         "Channel 1: Timing update ignored: vblank -1.000000 ms does not fit a frame of "
         "33.333332 ms.\n"},
        {"blanking longer than the frame", 30000, 40.0, 2.5f,
         "Channel 1: Timing update ignored: vblank 40.000000 ms does not fit a frame of "
         "33.333332 ms.\n"},
        {"blanking NaN", 30000, nan, 2.5f,
         "Channel 1: Timing update ignored: vblank nan ms does not fit a frame of 33.333332 "
         "ms.\n"},
        {"blanking infinite", 60000, HUGE_VAL, 2.5f,
         "Channel 1: Timing update ignored: vblank inf ms does not fit a frame of 16.666666 "
         "ms.\n"},
        {"shutter NaN", ~0u, 0.0, nan_f,
         "Channel 1: shutter_time nan ms ignored, the previous 2.500000 ms is kept.\n"},
        {"shutter infinite", ~0u, 0.0, HUGE_VALF,
         "Channel 1: shutter_time inf ms ignored, the previous 2.500000 ms is kept.\n"},
    };
    FakeApp app(1);
    ASSERT_EQ(app.do_setup(), EIS_OK);
    ASSERT_EQ(app.enable(1), EIS_OK);
    ASSERT_EQ(app.open(), EIS_OK);
    app.push(make_frame(1000, 33, 0, 0, 0, 2.5f));
    ASSERT_TRUE(app.wait_syncs(1));
    const std::string before = app.dump(EIS_MODULE_TIMING);

    size_t frames = 1;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedFrame f =
            make_frame(1000 + 33 * static_cast<uint32_t>(frames), 33, 0, 0, 0, c.shutter);
        if (c.frame_rate != ~0u) {
            f.info.info_flags = EIS_INFO_TIMING_UPDATE;
            f.info.frame_rate = c.frame_rate;
            f.info.vblank = c.vblank;
        }
        log_capture::clear();
        app.push(f);
        ++frames;
        ASSERT_TRUE(app.wait_syncs(frames));
        EXPECT_EQ(log_capture::texts_of("get_rt_eis_param"), std::vector<std::string>{c.message});
        EXPECT_EQ(log_capture::find(Level::error, "get_rt_eis_param").size(), 1u);
        EXPECT_EQ(app.dump(EIS_MODULE_TIMING), before);
    }

    // Neighbours a camera sends are applied: no blanking at all, and a
    // blanking that fills the frame.
    for (double vblank : {0.0, 1000.0 / 30.0}) {
        ScriptedFrame f = make_frame(1000 + 33 * static_cast<uint32_t>(frames), 33);
        f.info.info_flags = EIS_INFO_TIMING_UPDATE;
        f.info.frame_rate = 30000;
        f.info.vblank = vblank;
        log_capture::clear();
        app.push(f);
        ASSERT_TRUE(app.wait_processed(++frames));
        EXPECT_TRUE(log_capture::find(Level::error, "get_rt_eis_param").empty())
            << log_capture::dump();
        char line[64];
        std::snprintf(line, sizeof line, "               Vblank = %f ms\n", vblank);
        EXPECT_NE(app.dump(EIS_MODULE_TIMING).find(line), std::string::npos)
            << app.dump(EIS_MODULE_TIMING);
    }
    EXPECT_EQ(app.close(), EIS_OK);
}

// A batch longer than a frame holds is dropped with the count and the limit;
// the next batch of a usable size is sent again.
TEST(StatisticsChannel, OverlongBatchIsDroppedNamingCountAndLimit) {
    FakeApp app(2);
    ASSERT_EQ(app.do_setup(), EIS_OK);
    ASSERT_EQ(app.enable(1), EIS_OK);
    ASSERT_EQ(app.open(), EIS_OK);
    log_capture::clear();
    app.push(make_frame(1000, 257));
    app.push(make_frame(1033, 33));
    ASSERT_TRUE(app.wait_processed(2));
    EXPECT_EQ(log_capture::texts_of("is_eis_data_ready"),
              std::vector<std::string>{
                  "Channel 2: 257 gyro samples in one frame, more than the 256 a frame holds.\n"});
    const auto syncs = app.syncs();
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].sync.frame_pts, 1033u);
    EXPECT_EQ(app.close(), EIS_OK);
}

}  // namespace
}  // namespace eis_test
