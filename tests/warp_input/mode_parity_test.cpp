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

std::vector<RecordedSync> run(uint32_t channel, uint8_t calc_mode, bool ldc) {
    FakeApp app(channel);
    app.setup().warp_calc_mode = calc_mode;
    if (ldc) app.setup().flags |= EIS_FLAG_LDC_ENABLE;
    EXPECT_EQ(app.do_setup(), 0);
    EXPECT_EQ(app.enable(1), 0);
    EXPECT_EQ(app.open(), 0);
    for (int k = 0; k < kFrames; ++k) app.push(moving_frame(k));
    EXPECT_TRUE(app.wait_processed(kFrames, std::chrono::seconds(30)));
    EXPECT_EQ(app.close(), 0);
    return app.syncs();
}

TEST(WarpCalcModes, SameCommandAndTablesForOrdinaryMotion) {
    for (const bool ldc : {false, true}) {
        SCOPED_TRACE(ldc ? "LDC on" : "LDC off");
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
