// The frame loop driven through the public functions by the fake
// application: what reaches get_stats_rt and func_apply_frame_sync, when a
// frame is sent, and how close ends the worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <limits>
#include <string>

#include "channel/context.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace eis_test {
namespace {

using namespace std::chrono_literals;

// close() on another thread, so a hang fails the test instead of blocking it.
bool closes_within(FakeApp &app, std::chrono::seconds limit = 5s) {
    auto done = std::async(std::launch::async, [&] { return app.close(); });
    if (done.wait_for(limit) != std::future_status::ready) {
        std::abort();  // the worker is stuck; nothing sensible can follow
    }
    return done.get() == 0;
}

class FrameLoop : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override { log_capture::clear(); }

    // A set-up, registered and opened channel in the given calculation mode.
    void start(FakeApp &app, int calc_mode, bool enabled) {
        app.setup().warp_calc_mode = static_cast<uint8_t>(calc_mode);
        ASSERT_EQ(app.do_setup(), 0) << log_capture::dump();
        ASSERT_EQ(app.register_user_context(&pdata_), 0);
        ASSERT_EQ(app.enable(enabled ? 1 : 0), 0);
        ASSERT_EQ(app.open(), 0);
    }

    int pdata_ = 0;
};

// Calculation modes 0 (half-grid threads) and 1 (worker alone) send alike.
TEST_P(FrameLoop, RequestsAndFrameSyncRecords) {
    FakeApp app(1);
    start(app, GetParam(), true);
    app.push(make_frame(1001, 33));
    app.push(make_frame(1002, 33));
    ASSERT_TRUE(app.wait_syncs(2)) << log_capture::dump();
    ASSERT_TRUE(closes_within(app));

    const auto requests = app.requests();
    ASSERT_GE(requests.size(), 2u);
    for (const eis_frame_info_t &r : requests) {
        eis_frame_info_t want;
        std::memset(&want, 0, sizeof want);
        want.channel = 1;
        want.pdata = &pdata_;
        want.rt_param = r.rt_param;
        EXPECT_EQ(std::memcmp(&r, &want, sizeof want), 0);
        // The block set up from the record's zero scales.
        EXPECT_EQ(r.rt_param.pitch_filter_scale, 128);
        EXPECT_EQ(r.rt_param.yaw_filter_scale, 64);
        EXPECT_EQ(r.rt_param.rotate_filter_scale, 128);
    }
    const auto syncs = app.syncs();
    ASSERT_EQ(syncs.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(syncs[i].sync.channel, 1);
        EXPECT_EQ(syncs[i].sync.pdata, &pdata_);
        EXPECT_EQ(syncs[i].sync.frame_pts, 1001u + i);
        EXPECT_EQ(syncs[i].thread, syncs[0].thread);
        EXPECT_NE(syncs[i].cmd.input_width, 0u);
        EXPECT_NE(syncs[i].cmd.input_height, 0u);
    }
    EXPECT_NE(syncs[0].thread, std::this_thread::get_id());
}

// A frame without a hardware pts is processed but not sent.
TEST_P(FrameLoop, FrameWithoutPtsIsNotSent) {
    FakeApp app(0);
    start(app, GetParam(), true);
    app.push(make_frame(0, 33));
    app.push(make_frame(5, 33));
    ASSERT_TRUE(app.wait_syncs(1)) << log_capture::dump();
    ASSERT_TRUE(closes_within(app));
    const auto syncs = app.syncs();
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].sync.frame_pts, 5u);
    EXPECT_EQ(log_capture::count(Level::debug, "send_eis_warp_cmd",
                                 "Frame hw pts is zero. Bypass the EIS correction.\n"),
              1u);
}

TEST_P(FrameLoop, DisabledChannelIntegratesButSendsNothingUntilEnabled) {
    FakeApp app(0);
    start(app, GetParam(), false);
    eis::eis_context_t &ctx = *eis::channel_context(0);
    for (uint32_t pts = 1; pts <= 3; ++pts) app.push(make_frame(pts, 33, 0, 0, 40));
    ASSERT_TRUE(app.wait_processed(3));
    EXPECT_EQ(app.sync_count(), 0u);
    // Angles went on, and the kept batch carries the pts of its frame.
    EXPECT_NE(ctx.filter_angle[eis::AXIS_YAW], 0.0);
    EXPECT_EQ(ctx.angle_sample_count, 33);
    EXPECT_EQ(ctx.prev_frame_pts, 3u);

    ASSERT_EQ(app.enable(1), 0);
    app.push(make_frame(4, 33, 0, 0, 40));
    ASSERT_TRUE(app.wait_syncs(1)) << log_capture::dump();
    ASSERT_TRUE(app.wait_processed(4));
    ASSERT_TRUE(closes_within(app));
    ASSERT_EQ(app.sync_count(), 1u);
    EXPECT_EQ(app.syncs()[0].sync.frame_pts, 4u);
}

// With a positive sample offset the exposure of a 33-sample frame ends in
// the next batch, so each command corrects the frame before.  A command names
// only a frame whose samples it used, and no frame twice: not the last frame
// warped before a disabled stretch, not a frame from before a close, not the
// first frame of a session again once its own window was sent, not a pts
// delivered twice.
TEST_P(FrameLoop, DelayedFrameNamesTheFrameWhoseSamplesItUsed) {
    FakeApp app(0);
    app.setup().gyro_sample_offset = 2;
    start(app, GetParam(), false);
    size_t delivered = 0;
    auto deliver = [&](uint32_t pts) {
        app.push(make_frame(pts, 33));
        ASSERT_TRUE(app.wait_processed(++delivered)) << log_capture::dump();
    };
    deliver(1000);  // disabled: nothing sent
    ASSERT_EQ(app.enable(1), 0);
    deliver(1033);  // the first frame enabled corrects 1000
    deliver(1066);  // 1033
    ASSERT_EQ(app.enable(0), 0);
    deliver(1099);
    deliver(1132);
    ASSERT_EQ(app.enable(1), 0);
    deliver(1165);  // the batch kept is 1132's
    ASSERT_TRUE(closes_within(app));
    ASSERT_EQ(app.enable(1), 0);  // close cleared it
    ASSERT_EQ(app.open(), 0);
    // In mode 0 frames are dropped unfiltered until both new half-grid
    // threads have cleared the ended bits that close left.
    const auto &flags = eis::channel_context(0)->vcoord_flags;
    for (int i = 0; i < 5000 && (eis::shared_load(flags, std::memory_order_acquire) &
                                 (eis::VCOORD_TOP_HALF_ENDED | eis::VCOORD_BOT_HALF_ENDED));
         ++i)
        std::this_thread::sleep_for(1ms);
    deliver(1300);  // a new session: no previous frame, its own batch
    deliver(1333);  // would name 1300 a second time
    deliver(1366);  // 1333
    deliver(1366);  // the same frame twice
    ASSERT_TRUE(closes_within(app));

    std::vector<uint32_t> named;
    for (const RecordedSync &r : app.syncs()) named.push_back(r.sync.frame_pts);
    EXPECT_EQ(named, (std::vector<uint32_t>{1000, 1033, 1132, 1300, 1333})) << log_capture::dump();
}

// Calculation mode 2 fetches and filters every frame and never sends.
TEST(FrameLoopMode2, NeverSendsAndStartsNoHalfGridThreads) {
    log_capture::clear();
    FakeApp app(2);
    app.setup().warp_calc_mode = 2;
    ASSERT_EQ(app.do_setup(), 0) << log_capture::dump();
    ASSERT_EQ(app.enable(1), 0);
    ASSERT_EQ(app.open(), 0);
    eis::eis_context_t &ctx = *eis::channel_context(2);
    for (uint32_t pts = 1; pts <= 3; ++pts) app.push(make_frame(pts, 33, 0, 0, 40));
    ASSERT_TRUE(app.wait_processed(3));
    EXPECT_EQ(ctx.angle_sample_count, 33);
    EXPECT_NE(ctx.angle_samples[32].yaw.angle, 0.0);
    ASSERT_TRUE(closes_within(app));
    EXPECT_EQ(app.sync_count(), 0u);
    EXPECT_TRUE(log_capture::find(Level::debug, "thread_top_half_vcoord").empty());
    EXPECT_EQ(log_capture::texts_of("thread_generate_warp_vector"),
              (std::vector<std::string>{"Channel 2: generate_warp_vector start!\n",
                                        "Channel 2: generate_warp_vector end!\n"}));
}

// get_stats_rt that never delivers: the worker keeps polling and close still
// ends it.
TEST_P(FrameLoop, CloseWhileStatisticsKeepFailing) {
    FakeApp app(3);
    start(app, GetParam(), true);
    ASSERT_TRUE(app.wait_calls(20));
    ASSERT_TRUE(closes_within(app));
    EXPECT_EQ(app.delivered_count(), 0u);
    const size_t calls = app.call_count();
    std::this_thread::sleep_for(5ms);
    EXPECT_EQ(app.call_count(), calls);  // the worker is gone
}

TEST(FrameLoopMode0, HalfGridThreadsStartAndEndWithTheWorker) {
    log_capture::clear();
    FakeApp app(0);
    app.setup().warp_calc_mode = 0;
    ASSERT_EQ(app.do_setup(), 0);
    ASSERT_EQ(app.open(), 0);
    ASSERT_TRUE(app.wait_calls(3));
    ASSERT_TRUE(closes_within(app));
    const uint32_t flags = eis::channel_context(0)->vcoord_flags;
    EXPECT_EQ(flags & (eis::VCOORD_TOP_HALF_ENDED | eis::VCOORD_BOT_HALF_ENDED),
              eis::VCOORD_TOP_HALF_ENDED | eis::VCOORD_BOT_HALF_ENDED);
    EXPECT_EQ(log_capture::texts_of("thread_top_half_vcoord"),
              (std::vector<std::string>{"Channel 0 top_half_vcoord begin!\n",
                                        "Channel 0 top_half_vcoord end!\n"}));
    EXPECT_EQ(log_capture::texts_of("thread_bottom_half_vcoord"),
              (std::vector<std::string>{"Channel 0 bottom_half_vcoord begin!\n",
                                        "Channel 0 bottom_half_vcoord end!\n"}));
    EXPECT_EQ(log_capture::texts_of("thread_generate_warp_vector"),
              (std::vector<std::string>{"Channel 0: generate_warp_vector start!\n",
                                        "Channel 0: Create calc_vcoord threads successfully.\n",
                                        "Channel 0: generate_warp_vector end!\n"}));
}

// Customised filters returning angles that are not finite numbers, and frame
// timing that makes no sense, give processed or dropped frames: the worker
// goes on and every table entry stays a plain 16-bit value.
void nan_filter(double *angle, const eis_gyro_sample_t *s) {
    *angle = (s->counter % 2) ? std::numeric_limits<double>::quiet_NaN() : *angle;
}
void inf_filter(double *angle, const eis_gyro_sample_t *s) {
    *angle = (s->counter % 3) ? std::numeric_limits<double>::infinity() : -1e300;
}
void huge_filter(double *angle, const eis_gyro_sample_t *) { *angle = 1e30; }

TEST_P(FrameLoop, NonFiniteAnglesAndNonsenseTimingDoNotStopTheWorker) {
    FakeApp app(0);
    app.setup().modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, EIS_FILTER_CUSTOMIZED);
    app.setup().func_yaw_filter = nan_filter;
    app.setup().func_pitch_filter = inf_filter;
    app.setup().func_rotate_filter = huge_filter;
    start(app, GetParam(), true);

    uint32_t pts = 1;
    for (int i = 0; i < 4; ++i) app.push(make_frame(pts++, 33, 1, 2, 3, 1.0f, 33u * i));
    ScriptedFrame odd = make_frame(pts++, 33);
    odd.info.info_flags = EIS_INFO_TIMING_UPDATE;
    odd.info.frame_rate = 1;
    odd.info.vblank = std::numeric_limits<double>::quiet_NaN();
    odd.info.shutter_time = std::numeric_limits<float>::infinity();
    app.push(odd);
    ScriptedFrame fast = make_frame(pts++, 256);
    fast.info.info_flags = EIS_INFO_TIMING_UPDATE;
    fast.info.frame_rate = 0xFFFFFFFFu;
    fast.info.vblank = -1e300;
    app.push(fast);
    ScriptedFrame oversized = make_frame(pts++, 20);
    oversized.stats.sample_count = 300;
    app.push(oversized);
    app.push(make_frame(pts++, 33));
    ASSERT_TRUE(app.wait_processed(8)) << log_capture::dump();
    ASSERT_TRUE(closes_within(app));
    EXPECT_EQ(app.delivered_count(), 8u);
}

INSTANTIATE_TEST_SUITE_P(CalcMode, FrameLoop, ::testing::Values(0, 1), [](const auto &param_info) {
    return "mode" + std::to_string(param_info.param);
});

}  // namespace
}  // namespace eis_test
