// The two ways of computing the vertical grid, on the two half-grid threads or
// on the worker itself, give the same command and the same tables, bit for
// bit, for ordinary camera motion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <utility>
#include <vector>

#include "eis.h"
#include "support/fake_app.h"

namespace eis_test {
namespace {

constexpr int kFrames = 40;
constexpr int kSamplesPerFrame = 33;  // 1 kHz gyro, 30 fps

// A slow pan and tilt with some roll, changing from frame to frame.
ScriptedFrame moving_frame(int k) {
    const double t = static_cast<double>(k);
    return make_frame(static_cast<uint32_t>(1000 + 33 * k), kSamplesPerFrame,
                      static_cast<int16_t>(std::lround(40.0 * std::sin(0.7 * t))),
                      static_cast<int16_t>(std::lround(150.0 * std::sin(0.4 * t))),
                      static_cast<int16_t>(std::lround(120.0 * std::cos(0.3 * t))), 1.0f,
                      static_cast<uint32_t>(kSamplesPerFrame * k));
}

// How lens correction is set: by the set-up record for the whole run, or
// switched by the application through rt_param from frame to frame.
enum class Ldc { off, on, switched };

// The run-time block the set-up derives from a record with zero scales, with
// lens correction on or off.
eis_rt_param_t rt_param_with_ldc(bool ldc) {
    eis_rt_param_t rt;
    std::memset(&rt, 0, sizeof rt);
    rt.pitch_filter_scale = 128;
    rt.yaw_filter_scale = 64;
    rt.rotate_filter_scale = 128;
    rt.rt_flags = ldc ? EIS_RT_LDC_ENABLE : 0;
    return rt;
}

std::vector<RecordedSync> run(uint32_t channel, uint8_t calc_mode, Ldc ldc) {
    FakeApp app(channel);
    app.setup().warp_calc_mode = calc_mode;
    if (ldc == Ldc::on) app.setup().flags |= EIS_FLAG_LDC_ENABLE;
    EXPECT_EQ(app.do_setup(), 0);
    EXPECT_EQ(app.enable(1), 0);
    EXPECT_EQ(app.open(), 0);
    for (int k = 0; k < kFrames; ++k) {
        ScriptedFrame frame = moving_frame(k);
        // Off for the first frames, then on, then off again.
        if (ldc == Ldc::switched) frame.rt_param = rt_param_with_ldc(k >= 10 && k < 25);
        app.push(frame);
    }
    EXPECT_TRUE(app.wait_processed(kFrames, std::chrono::seconds(30)));
    EXPECT_EQ(app.close(), 0);
    return app.syncs();
}

// Both modes take the lens correction of each frame from that frame's
// rt_param, so a switch while the channel runs changes the vertical grid on the
// half-grid threads in the same frame as the horizontal pass of the worker.
TEST(WarpCalcModes, SameCommandAndTablesForOrdinaryMotion) {
    for (const Ldc ldc : {Ldc::off, Ldc::on, Ldc::switched}) {
        SCOPED_TRACE(ldc == Ldc::off ? "LDC off" : ldc == Ldc::on ? "LDC on" : "LDC switched");
        const std::vector<RecordedSync> threads = run(0, EIS_WARP_CALC_HALF_GRID_THREADS, ldc);
        const std::vector<RecordedSync> worker = run(1, EIS_WARP_CALC_WORKER, ldc);

        ASSERT_GE(threads.size(), static_cast<size_t>(kFrames / 2));
        ASSERT_EQ(threads.size(), worker.size());
        std::set<std::pair<uint32_t, uint32_t>> corners;
        for (size_t i = 0; i < threads.size(); ++i) {
            SCOPED_TRACE(i);
            const RecordedSync &a = threads[i];
            const RecordedSync &b = worker[i];
            EXPECT_EQ(a.sync.frame_pts, b.sync.frame_pts);
            EXPECT_EQ(std::memcmp(&a.cmd, &b.cmd, sizeof a.cmd), 0);
            EXPECT_EQ(a.hor_table, b.hor_table);
            EXPECT_EQ(a.ver_table, b.ver_table);
            // Real tables, not the disabled empty-window command.
            EXPECT_EQ(a.cmd.hor_enable, 1);
            EXPECT_FALSE(a.hor_zero_before_call);
            EXPECT_FALSE(a.ver_zero_before_call);
            corners.insert({a.cmd.input_x, a.cmd.input_y});
        }
        // The window followed the motion.
        EXPECT_GE(corners.size(), 5u);
    }
}

}  // namespace
}  // namespace eis_test
