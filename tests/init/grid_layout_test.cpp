// Layout of the warp-table grids, spacing codes and the reset of the points.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "init/grid_layout.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace {

using eis_test::Level;
namespace logs = eis_test::log_capture;

// Each test gets a fresh context and an emptied log, sets an output area and runs the layout on it
// through lay_out, then reads back the two tables, the warp command and the messages. Cases looped
// inside one test share the context, so a value the layout does not write survives from one case
// to the next.
class GridLayout : public ::testing::Test {
protected:
    void SetUp() override { logs::clear(); }

    // A centred output area of the given size.
    void set_output(int32_t width, int32_t height) {
        eis::eis_window_t &a = ctx->output_area;
        // A negative size wraps to a large unsigned value here, while the edges below are computed
        // from the signed one. NegativeLengths passes -20 this way and expects the layout to
        // report it as -20 again.
        a.width = static_cast<uint32_t>(width);
        a.height = static_cast<uint32_t>(height);
        a.top = -0.5f * static_cast<float>(height);
        a.bottom = a.top + static_cast<float>(height);
        a.left = -0.5f * static_cast<float>(width);
        a.right = a.left + static_cast<float>(width);
    }

    // Runs init_warp_table_density and returns what it printed on stdout.
    std::string lay_out(int32_t width, int32_t height, int *result) {
        set_output(width, height);
        // Google Test permits one stdout capture at a time, so the capture has to be fetched
        // before another one starts. The layout result leaves through the pointer because the
        // return value carries the captured text.
        testing::internal::CaptureStdout();
        *result = eis::init_warp_table_density(0, *ctx);
        return testing::internal::GetCapturedStdout();
    }

    // make_unique value-initialises the context; checks on entries the layout leaves alone, such
    // as hor_table.rows being 0, build on that zero start.
    std::unique_ptr<eis::eis_context_t> ctx = std::make_unique<eis::eis_context_t>();
};

TEST_F(GridLayout, SpacingAndCountsForOutputSizes) {
    struct Case {
        int32_t width, height;
        int32_t ver_cols, ver_col_spacing, ver_rows, ver_row_spacing;
        int32_t hor_cols, hor_col_spacing;
        uint8_t hor_codes, ver_codes;  // low nibble columns, high nibble rows
    };
    // The expected spacing is the length over 31 intervals, rounded up to a power of two, and the
    // count is the intervals needed to cover the length plus one. Width 1920 gives 61.9, so 64 and
    // 30 + 1 columns; height 1080 needs 16.9 intervals at 64, so 17 + 1 rows. Vertical columns
    // stop at 32 and horizontal ones at 16: width 496 is exactly 31 x 16 and keeps 16 in the
    // horizontal table only, while 497 needs 32 in both. Width 0 still yields one column.
    const Case cases[] = {
        {1920, 1080, 31, 64, 18, 64, 31, 64, 0x3, 0x33},
        {640, 480, 21, 32, 31, 16, 21, 32, 0x2, 0x12},
        {496, 480, 17, 32, 31, 16, 32, 16, 0x1, 0x12},
        {497, 480, 17, 32, 31, 16, 17, 32, 0x2, 0x12},
        {3968, 3968, 32, 128, 32, 128, 32, 128, 0x4, 0x44},  // the largest grid with codes
        {0, 1080, 1, 32, 18, 64, 1, 16, 0x1, 0x32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // The message list compared at the end of the loop must hold this case alone.
        logs::clear();
        int result = -1;
        const std::string out = lay_out(c.width, c.height, &result);
        ASSERT_EQ(result, 0) << logs::dump();
        const eis::eis_grid_t &v = ctx->ver_table;
        const eis::eis_grid_t &h = ctx->hor_table;
        EXPECT_EQ(v.cols, c.ver_cols);
        EXPECT_EQ(v.col_spacing, c.ver_col_spacing);
        EXPECT_EQ(v.rows, c.ver_rows);
        EXPECT_EQ(v.row_spacing, c.ver_row_spacing);
        EXPECT_EQ(h.cols, c.hor_cols);
        EXPECT_EQ(h.col_spacing, c.hor_col_spacing);

        const eis_warp_cmd_t &cmd = ctx->warp_cmd;
        EXPECT_EQ(cmd.valid, 1);
        EXPECT_EQ(cmd.output_width, static_cast<uint32_t>(c.width));
        EXPECT_EQ(cmd.output_height, static_cast<uint32_t>(c.height));
        EXPECT_EQ(cmd.hor_cols, c.hor_cols);
        // Masked because the layout owns just the low nibble of this byte; the vertical codes are
        // compared whole, for example 0x12 for columns at 32 (code 2) and rows at 16 (code 1).
        EXPECT_EQ(cmd.hor_spacing_codes & 0x0F, c.hor_codes);
        EXPECT_EQ(cmd.ver_cols, c.ver_cols);
        EXPECT_EQ(cmd.ver_rows, c.ver_rows);
        EXPECT_EQ(cmd.ver_spacing_codes, c.ver_codes);
        EXPECT_EQ(cmd.hor_param, 0u);
        EXPECT_EQ(cmd.ver_param, 0x6000u);

        EXPECT_EQ(out, "");

        // Comparing the complete list also fixes the order, vertical table before horizontal, and
        // rules out further messages from this function.
        EXPECT_EQ(
            logs::texts_of("init_warp_table_density"),
            (std::vector<std::string>{
                "Channel 0: Ver Table " + std::to_string(c.ver_cols) + "x" +
                    std::to_string(c.ver_rows) + ", grid " + std::to_string(c.ver_col_spacing) +
                    "x" + std::to_string(c.ver_row_spacing) + "\n",
                "Channel 0: Hor Table cols " + std::to_string(c.hor_cols) + ", grid width " +
                    std::to_string(c.hor_col_spacing) + "\n"}));
    }
}

TEST_F(GridLayout, PointPositionsFromTheOutputArea) {
    int result = -1;
    lay_out(1920, 1080, &result);
    ASSERT_EQ(result, 0);
    const eis::eis_grid_t &v = ctx->ver_table;
    const eis::eis_grid_t &h = ctx->hor_table;
    // The loop runs past the 31 columns in use to the array's capacity, so the unused tail is
    // checked to be 0 as well.
    for (int c = 0; c < eis::GRID_MAX_COLS; ++c) {
        const float expected = c < 31 ? -960.0f + 64.0f * static_cast<float>(c) : 0.0f;
        EXPECT_FLOAT_EQ(v.col_x[c], expected) << c;
        EXPECT_FLOAT_EQ(h.col_x[c], expected) << c;
    }
    EXPECT_FLOAT_EQ(v.col_x[30], 960.0f);
    for (int r = 0; r < eis::GRID_MAX_ROWS; ++r)
        EXPECT_FLOAT_EQ(v.row_y[r], r < 18 ? -540.0f + 64.0f * static_cast<float>(r) : 0.0f) << r;
    // -540 + 17 * 64 = 548, 8 pixels past the bottom edge at 540, since 1080 is not a multiple of
    // 64 and the count is rounded up to cover it.
    EXPECT_FLOAT_EQ(v.row_y[17], 548.0f);  // the last row lies below the output
    EXPECT_EQ(h.rows, 0);                  // laid out per frame
}

TEST_F(GridLayout, KeepsTheHighNibbleOfTheHorizontalCodes) {
    // 0xA0 has an empty low nibble, so the expected 0xA2 shows both the kept A and the code 2 for
    // the 32-pixel columns of width 640.
    ctx->warp_cmd.hor_spacing_codes = 0xA0;
    int result = -1;
    lay_out(640, 480, &result);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(ctx->warp_cmd.hor_spacing_codes, 0xA2);
}

// Spacings of 256 and 512 have no code: such a layout is refused before any
// code is asked for, and only a length beyond 512-pixel spacing gets the
// "too large" report of the spacing rule.
TEST_F(GridLayout, SpacingsWithoutACodeAndTooLargeGrid) {
    int32_t spacing = 0;
    int32_t count = 0;
    // 15872 is 31 * 512, the longest length this rule accepts; one pixel more fails further down.
    ASSERT_EQ(eis::get_grid_spacing(15872, 32, &spacing, &count), 0);
    EXPECT_EQ(spacing, 512);
    EXPECT_EQ(count, 32);

    // Starting from 0 makes the expected -1 a value the call must have produced; tests that expect
    // 0 start from -1 for the same reason.
    int result = 0;
    std::string out = lay_out(4096, 2160, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(out, "");  // no code was asked for
    // 4096 / 31 rounds up to a spacing of 256, which the spacing rule itself accepts, so the
    // layout's own refusal is the single error.
    EXPECT_EQ(logs::find(Level::error).size(), 1u) << logs::dump();
    EXPECT_TRUE(logs::contains(Level::error, "init_warp_table_density",
                               "Channel 0: output 4096x2160 is larger than the warp grid can "
                               "describe: width and height can be at most 3968.\n"))
        << logs::dump();

    logs::clear();
    // 77 is no power of two, so the spacing rule cannot produce it and finding it afterwards
    // proves that the failed call wrote no spacing.
    ctx->ver_table.col_spacing = 77;
    out = lay_out(15873, 1080, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ctx->ver_table.cols, -1);
    EXPECT_EQ(ctx->ver_table.col_spacing, 77);  // left unchanged
    const auto errors = logs::find(Level::error);
    // The assertion guards the two index accesses that follow. The order matters too: the spacing
    // rule reports first, then its caller adds the channel and the size.
    ASSERT_EQ(errors.size(), 2u) << logs::dump();
    EXPECT_EQ(errors[0].func, "get_grid_spacing");
    EXPECT_EQ(errors[0].text, "grid is too large.\n");
    EXPECT_EQ(errors[1].func, "init_warp_table_density");
    EXPECT_EQ(errors[1].text,
              "Channel 0: failed to config grid for ver table when output is 15873x1080.\n");
    // 15873 / 31 is slightly above 512, and the 513 shows that the division rounds up.
    EXPECT_TRUE(
        logs::contains(Level::trace, "get_grid_spacing", "max_grid_spacing 513 = 15873 / 31\n"));
}

TEST_F(GridLayout, NegativeLengths) {
    int32_t spacing = 0;
    int32_t count = 0;
    EXPECT_EQ(eis::get_grid_spacing(-100, 32, &spacing, &count), -1);
    // The failure is visible in the count as well, which drops below the minimum of one grid
    // point.
    EXPECT_LT(count, 1);
    EXPECT_EQ(logs::find(Level::error).size(), 0u);  // no message of its own

    // -20 still fits one vertical column at 32 but no horizontal one at 16.
    int result = 0;
    // At 32 pixels, -20 is -0.6 intervals, which rounds up to 0 and gives one column. At 16 it is
    // -1.25, which rounds up to -1 and gives none, so the horizontal table is where the layout
    // fails.
    lay_out(-20, 480, &result);
    EXPECT_EQ(result, -1);
    EXPECT_EQ(ctx->ver_table.cols, 1);
    EXPECT_TRUE(logs::contains(Level::error, "init_warp_table_density",
                               "Channel 0: failed to config grid for hor table when main width is "
                               "-20.\n"))
        << logs::dump();
}

TEST_F(GridLayout, SpacingCodes) {
    // Supported spacings map to the power of two above 8, so 8 is 0 and 128 is 4. Others fall back
    // to 2, the code of 32, so the return value alone cannot tell a fallback from a real 32; the
    // printed report does.
    const struct {
        int32_t spacing;
        int code;
        bool printed;
    } cases[] = {{8, 0, false},   {16, 1, false}, {32, 2, false}, {64, 3, false},
                 {128, 4, false}, {256, 2, true}, {512, 2, true}, {48, 2, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.spacing);
        logs::clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(eis::get_spacing_code(c.spacing), c.code);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string report = c.printed
                                       ? "NOT supported spacing [" + std::to_string(c.spacing) +
                                             "]. Use 'spacing of 32 pixels'!\n"
                                       : std::string();
        EXPECT_EQ(out, report);
        // The same report reaches the log.
        EXPECT_EQ(logs::texts_of("get_spacing_code"),
                  c.printed ? std::vector<std::string>{report} : std::vector<std::string>{});
    }
}

TEST_F(GridLayout, ResetPutsEveryPointAtItsGridPosition) {
    int result = -1;
    lay_out(640, 480, &result);
    ASSERT_EQ(result, 0);
    // Non-zero values in the four fields of each point ensure that the zeros expected below come
    // from the reset.
    for (auto &row : ctx->hor_points)
        for (auto &p : row) p = {1.0f, 2.0f, 3.0f, 4.0f};
    for (auto &row : ctx->ver_points)
        for (auto &p : row) p = {1.0f, 2.0f, 3.0f, 4.0f};
    // The reset takes positions from the tables, so the layout has to run before it.
    eis::reset_warp_tables(*ctx);
    const eis::eis_grid_t &v = ctx->ver_table;
    const eis::eis_grid_t &h = ctx->hor_table;
    // Mismatches are counted to get one failure at most instead of one per point. Exact comparison
    // works because positions are copied from the tables, not recomputed.
    int mismatches = 0;
    for (int r = 0; r < eis::GRID_MAX_ROWS; ++r) {
        for (int c = 0; c < eis::GRID_MAX_COLS; ++c) {
            const eis::ver_point_t &vp = ctx->ver_points[r][c];
            const eis::hor_point_t &hp = ctx->hor_points[r][c];
            if (vp.x != v.col_x[c] || vp.y != v.row_y[r] || vp.unused != 0.0f || vp.src_y != 0.0f)
                ++mismatches;
            // Horizontal points take only x from the grid; their row position stays 0, as the rows
            // of that table are not laid out yet.
            if (hp.x != h.col_x[c] || hp.src_y != 0.0f || hp.src_x != 0.0f || hp.row_y != 0.0f)
                ++mismatches;
        }
    }
    EXPECT_EQ(mismatches, 0);
    // Column 20 is -320 + 20 * 32 and row 30 is -240 + 30 * 16, the bottom right corner of the
    // 640x480 area.
    EXPECT_FLOAT_EQ(ctx->ver_points[30][20].x, 320.0f);
    EXPECT_FLOAT_EQ(ctx->ver_points[30][20].y, 240.0f);
    EXPECT_FLOAT_EQ(ctx->ver_points[40][21].x, 0.0f);  // beyond the grid
}

// Through the public set-up: an output the command's spacing codes cannot
// describe fails the initialisation (-2, the channel is left not set up)
// with the size and the limit named; the largest output they can describe
// is sent with 128-pixel codes.
TEST(GridLayoutSetup, RefusesOutputsBeyondTheSpacingCodes) {
    // The sizes break the limit by width alone, by height alone (8 above 3968) and by both.
    const struct { int32_t width, height; } refused[] = {{4096, 2160}, {3840, 3976}, {7680, 4320}};
    eis_test::FakeApp app(1);
    for (const auto &c : refused) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        // This is a copy, so the refused sizes do not reach the set-up that the app uses for the
        // accepted run.
        eis_setup_t s = app.setup();
        s.output = {c.width, c.height};
        logs::clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(eis_setup_mc(1, &s), EIS_ERR_STATE);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        // Only the last message counts here; earlier ones from the same function would not disturb
        // the check.
        EXPECT_EQ(logs::texts_of("init_warp_table_density").back(),
                  "Channel 1: output " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                      " is larger than the warp grid can describe: width and height can be at "
                      "most 3968.\n");
        EXPECT_EQ(app.open(), EIS_ERR_STATE);
    }

    // 3968 is 31 * 128, so 32 points at the widest spacing with a code just cover it.
    app.setup().output = {3968, 3968};
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    ASSERT_EQ(app.enable(1), EIS_OK);
    ASSERT_EQ(app.open(), EIS_OK);
    app.push(eis_test::make_frame(1000, 33));
    // At least one sync must have arrived before the channel closes, or reading the first entry
    // below would go past the end.
    ASSERT_TRUE(app.wait_syncs(1));
    ASSERT_EQ(app.close(), EIS_OK);
    const eis_warp_cmd_t cmd = app.syncs()[0].cmd;
    EXPECT_EQ(cmd.ver_spacing_codes, 0x44);
    EXPECT_EQ(cmd.hor_spacing_codes & 0x0F, 0x4);
    EXPECT_EQ(cmd.ver_cols, 32);
}

}  // namespace
