// Table fill on hand-made grid points, and the send rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "support/guarded_buffer.h"
#include "support/log_capture.h"
#include "worker/warp_command.h"
#include "worker_context.h"

namespace eis_test {
namespace {

using eis::eis_context_t;

// Output 1000 x 500, aligned input 1000 x 500 with its left/top edge at
// -500 / -250 and the warp centre in the middle: base_x = base_y = 0, so a
// horizontal entry is (src_x - x) and a vertical one (src_y - y).
class TableFill : public ::testing::Test {
protected:
    TableFill() {
        ctx.output_area.width = 1000;
        ctx.output_area.height = 500;
        ctx.roi_ratio = {0.5f, 0.5f};
        aligned.width = 1000;
        aligned.height = 500;
        aligned.left = -500.0f;
        aligned.top = -250.0f;
        ctx.hor_table.table_addr = hor.as_i16();
        ctx.ver_table.table_addr = ver.as_i16();
        ctx.hor_table.rows = 2;
        ctx.hor_table.cols = 3;
        ctx.ver_table.rows = 3;
        ctx.ver_table.cols = 2;
    }

    // Point (r, c) gets displacement d (src - grid position) at grid x, y.
    void set_hor(int r, int c, float x, float d) { ctx.hor_points[r][c] = {x, 0.0f, x + d, 0.0f}; }
    void set_ver(int r, int c, float y, float d) { ctx.ver_points[r][c] = {0.0f, y, 0.0f, y + d}; }

    WorkerContext w;
    eis_context_t &ctx = *w;
    eis::eis_window_t aligned{};
    GuardedBuffer hor{EIS_WARP_TABLE_BUFFER_SIZE, 0xA5};
    GuardedBuffer ver{EIS_WARP_TABLE_BUFFER_SIZE, 0xA5};
};

TEST_F(TableFill, SixteenthsTowardZeroSaturatedAtRowTimesCols) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Horizontal, row-major over 2 x 3: -0.03 px is -0.48/16 -> 0; 2.5 -> 40;
    // -2.53 -> -40; 2100 -> 33600 stops at the 16-bit bound; NaN -> 0; +inf
    // saturates as well.
    const float hd[6] = {-0.03f, 2.5f, -2.53f, 2100.0f, nan, inf};
    const int16_t hw[6] = {0, 40, -40, INT16_MAX, 0, INT16_MAX};
    for (int i = 0; i < 6; ++i) set_hor(i / 3, i % 3, 10.0f * i, hd[i]);
    const float vd[6] = {1.0f, -1.0f, 0.0625f, -0.0624f, -inf, 100.0f};
    const int16_t vw[6] = {16, -16, 1, 0, INT16_MIN, 1600};
    for (int i = 0; i < 6; ++i) set_ver(i / 2, i % 2, 8.0f * i, vd[i]);

    eis::fill_warp_tables(ctx, aligned);

    const int16_t *h = hor.as_i16();
    const int16_t *v = ver.as_i16();
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(h[i], hw[i]) << "hor " << i;
        EXPECT_EQ(v[i], vw[i]) << "ver " << i;
    }
    // Nothing beyond rows x cols is written.
    const auto *hb = static_cast<const uint8_t *>(hor.data());
    for (size_t b = 12; b < hor.size(); ++b) ASSERT_EQ(hb[b], 0xA5) << b;
}

// The two bases: the input window's own position and the warp centre, and
// the plain scaling of input onto output that the values are measured from.
TEST_F(TableFill, DisplacementsAreRelativeToTheScaledInputWindow) {
    ctx.hor_table.rows = ctx.hor_table.cols = 1;
    ctx.ver_table.rows = ctx.ver_table.cols = 1;
    aligned.width = 500;  // half the output: a grid column at x maps to x / 2
    aligned.height = 1000;
    aligned.left = -200.0f;
    aligned.top = -600.0f;
    ctx.roi_ratio = {0.4f, 0.5f};
    ctx.hor_points[0][0] = {100.0f, 0.0f, 60.0f, 0.0f};
    ctx.ver_points[0][0] = {0.0f, 50.0f, 0.0f, 200.0f};

    eis::fill_warp_tables(ctx, aligned);

    // base_x = -(500 * 0.4) + 200 = 0 -> 60 - 500 * 100 / 1000 = 10 px.
    EXPECT_EQ(hor.as_i16()[0], 160);
    // base_y = -(1000 * 0.5) + 600 = 100 -> (100 + 200) * 500 / 1000 - 50 = 100.
    EXPECT_EQ(ver.as_i16()[0], 1600);
}

TEST_F(TableFill, NothingWrittenForAGridThatFailedToLayOut) {
    ctx.hor_table.rows = -1;
    ctx.ver_table.cols = 0;
    eis::fill_warp_tables(ctx, aligned);
    eis::zero_warp_tables(ctx);
    const auto *hb = static_cast<const uint8_t *>(hor.data());
    const auto *vb = static_cast<const uint8_t *>(ver.data());
    for (size_t b = 0; b < hor.size(); ++b) {
        ASSERT_EQ(hb[b], 0xA5);
        ASSERT_EQ(vb[b], 0xA5);
    }
}

TEST_F(TableFill, ZeroTablesClearsExactlyTheGridEntries) {
    eis::zero_warp_tables(ctx);
    const int16_t *h = hor.as_i16();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(h[i], 0);
    EXPECT_EQ(static_cast<uint16_t>(h[6]), 0xA5A5);
    const int16_t *v = ver.as_i16();
    for (int i = 0; i < 6; ++i) EXPECT_EQ(v[i], 0);
    EXPECT_EQ(static_cast<uint16_t>(v[6]), 0xA5A5);
}

// The send step.
std::vector<std::pair<eis_warp_cmd_t *, eis_sync_info_t>> g_sent;
void record_sync(eis_warp_cmd_t *cmd, eis_sync_info_t *sync) { g_sent.push_back({cmd, *sync}); }

TEST(SendWarpCmd, Rules) {
    WorkerContext w;
    eis_context_t &ctx = *w;
    ctx.channel_id = 3;
    ctx.func_apply_frame_sync = record_sync;
    ctx.warp_cmd.input_width = 1024;
    ctx.warp_cmd.input_height = 512;
    ctx.sync_info.frame_pts = 77;
    g_sent.clear();
    log_capture::clear();

    // No user context yet: pdata stays null.
    eis::send_eis_warp_cmd(ctx);
    ASSERT_EQ(g_sent.size(), 1u);
    EXPECT_EQ(g_sent[0].first, &ctx.warp_cmd);
    EXPECT_EQ(g_sent[0].second.channel, 3);
    EXPECT_EQ(g_sent[0].second.frame_pts, 77u);
    EXPECT_EQ(g_sent[0].second.pdata, nullptr);

    int app = 0;
    ctx.user_context.pdata = &app;
    eis::send_eis_warp_cmd(ctx);
    ASSERT_EQ(g_sent.size(), 2u);
    EXPECT_EQ(g_sent[1].second.pdata, &app);
    // A null pointer later leaves the last one in the record.
    ctx.user_context.pdata = nullptr;
    eis::send_eis_warp_cmd(ctx);
    ASSERT_EQ(g_sent.size(), 3u);
    EXPECT_EQ(g_sent[2].second.pdata, &app);
    EXPECT_TRUE(log_capture::messages().empty());

    ctx.sync_info.frame_pts = 0;
    eis::send_eis_warp_cmd(ctx);
    EXPECT_EQ(log_capture::texts_of("send_eis_warp_cmd"),
              std::vector<std::string>{"Frame hw pts is zero. Bypass the EIS correction.\n"});

    for (int which = 0; which < 2; ++which) {
        ctx.warp_cmd.input_width = which == 0 ? 0 : 1024;
        ctx.warp_cmd.input_height = which == 0 ? 512 : 0;
        log_capture::clear();
        eis::send_eis_warp_cmd(ctx);
        EXPECT_EQ(log_capture::texts_of("send_eis_warp_cmd"),
                  std::vector<std::string>{"Input invalid.\n"});
        EXPECT_EQ(log_capture::find(Level::debug, "send_eis_warp_cmd").size(), 1u);
    }
    EXPECT_EQ(g_sent.size(), 3u);
}

}  // namespace
}  // namespace eis_test
