// Alignment of the input area, layout of the horizontal rows over it, and the
// check of the window against the VIN that writes the warp command.
#include "geometry/warp_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "hand_context.h"
#include "support/log_capture.h"

namespace eis_test {
namespace {

using eis::eis_window_t;
using eis::point_f32_t;

// ---------------------------------------------------------------------------
// adjust_warp_input
// ---------------------------------------------------------------------------

const float kJustAbove8 = std::nextafter(8.0f, 9.0f);             // 8 + 0.95e-6
const float kTwoStepsAbove8 = std::nextafter(kJustAbove8, 9.0f);  // 8 + 1.9e-6

struct AdjustCase {
    const char *name;
    point_f32_t opt_center;
    eis_window_t raw;  // edges only
    uint32_t bypass;
    eis_window_t aligned;
};

const AdjustCase kAdjustCases[] = {
    // Edges rounded away from zero, then to multiples of 8 outward; the top
    // first moves half a row up (-100.3 -> -100.8 -> -101 -> -104).
    {"rounding",
     {960, 540},
     window(0, 0, -100.3f, 100.3f, -200.3f, 200.3f),
     0,
     window(416, 208, -104, 104, -208, 208)},
    // Within the tolerance of an integer no rounding away happens (8 stays 8
    // on the bottom and left); just beyond it the edge grows (right 9 -> 16).
    {"tolerance",
     {960, 540},
     window(0, 0, -16.5f, kJustAbove8, -kJustAbove8, kTwoStepsAbove8),
     0,
     window(32, 32, -24, 8, -8, 24)},
    // The engine's start column is a multiple of 4 and its start row a
    // multiple of 2 from the VIN corner: an odd optical centre shifts the
    // window back by whole pixels without resizing it.
    {"vin_granularity",
     {962, 541},
     window(0, 0, -100.3f, 100.3f, -200.3f, 200.3f),
     0,
     window(416, 208, -105, 103, -210, 206)},
    // A pitch without correction pins the rows that reach past the VIN to the
    // VIN's edges; without the bit the window grows past them.
    {"pitch_pinned",
     {960, 540},
     window(0, 0, -600, 600, -200.3f, 200.3f),
     EIS_BYPASS_PITCH,
     window(416, 1080, -540, 540, -208, 208)},
    {"pitch_free",
     {960, 540},
     window(0, 0, -600, 600, -200.3f, 200.3f),
     0,
     window(416, 1208, -608, 600, -208, 208)},
    {"pitch_pinned_at_edge",
     {960, 540},
     window(0, 0, -540, 540, -200.3f, 200.3f),
     EIS_BYPASS_PITCH,
     window(416, 1080, -540, 540, -208, 208)},
    {"pitch_bit_inside_vin",
     {960, 540},
     window(0, 0, -100.3f, 100.3f, -200.3f, 200.3f),
     EIS_BYPASS_PITCH,
     window(416, 208, -104, 104, -208, 208)},
    // The yaw bit pins the columns; the rotate bit has no effect here.
    {"yaw_pinned",
     {960, 540},
     window(0, 0, -100.3f, 100.3f, -1000, 1000),
     EIS_BYPASS_YAW | EIS_BYPASS_ROTATE,
     window(1920, 208, -104, 104, -960, 960)},
    {"rotate_bit_ignored",
     {960, 540},
     window(0, 0, -100.3f, 100.3f, -1000, 1000),
     EIS_BYPASS_ROTATE,
     window(2000, 208, -104, 104, -1000, 1000)},
};

TEST(AdjustWarpInput, AlignsEdgesAndPinsBypassedAxes) {
    for (const AdjustCase &c : kAdjustCases) {
        SCOPED_TRACE(c.name);
        HandContext hc;
        hc.set_opt_center(c.opt_center.x, c.opt_center.y);
        eis_window_t aligned{};
        EXPECT_EQ(eis::adjust_warp_input(c.raw, hc->vin_area, c.bypass, aligned), 0);
        expect_window(aligned, c.aligned);
    }
}

TEST(AdjustWarpInput, LogsTheFinalInput) {
    HandContext hc;
    log_capture::clear();
    eis_window_t aligned{};
    eis::adjust_warp_input(window(0, 0, -100.3f, 100.3f, -200.3f, 200.3f), hc->vin_area, 0,
                           aligned);
    EXPECT_TRUE(log_capture::contains(
        Level::debug, "adjust_warp_input",
        "Final input 416x208 + leftxtop -208.000000x-104.000000 + rightxbottom "
        "208.000000x104.000000\n"))
        << log_capture::dump();
}

// ---------------------------------------------------------------------------
// set_hwarp_vgrid
// ---------------------------------------------------------------------------

struct RowCase {
    uint32_t height;
    int32_t spacing;
    int32_t rows;
};

TEST(SetHwarpVgrid, RowsSpanTheExactInputHeight) {
    const RowCase cases[] = {
        {496, 16, 32},                 // 16 x 31: the finest spacing still fits 31 intervals
        {497, 32, 17},                 // one row more needs the next spacing
        {824, 32, 27},    {0, 16, 1},  // a single row on the top edge
        {15872, 512, 32},              // the largest height a spacing fits
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.height);
        eis::eis_grid_t grid{};
        const float top = -123.5f;
        ASSERT_EQ(eis::set_hwarp_vgrid(window(64, c.height, top, top + c.height, 0, 64), grid), 0);
        EXPECT_EQ(grid.row_spacing, c.spacing);
        ASSERT_EQ(grid.rows, c.rows);
        EXPECT_FLOAT_EQ(grid.row_y[0], top);
        if (c.rows > 1) {
            const float step = static_cast<float>(c.height) / static_cast<float>(c.rows - 1);
            EXPECT_FLOAT_EQ(grid.row_y[c.rows - 1], top + static_cast<float>(c.height));
            EXPECT_FLOAT_EQ(grid.row_y[1], top + step);
            for (int i = 1; i < c.rows; ++i) EXPECT_GT(grid.row_y[i], grid.row_y[i - 1]);
        }
        for (int i = c.rows; i < eis::GRID_MAX_ROWS; ++i) EXPECT_EQ(grid.row_y[i], 0.0f);
    }
}

TEST(SetHwarpVgrid, FailsWhenNoSpacingFits) {
    eis::eis_grid_t grid{};
    grid.row_spacing = 64;
    grid.rows = 9;
    log_capture::clear();
    EXPECT_EQ(eis::set_hwarp_vgrid(window(64, 15873, 0, 15873, 0, 64), grid), -1);
    EXPECT_EQ(grid.rows, -1);
    EXPECT_EQ(grid.row_spacing, 64);
    EXPECT_TRUE(log_capture::contains(Level::error, "get_grid_spacing", "grid is too large.\n"))
        << log_capture::dump();

    // A height that wrapped below zero is no window either.
    EXPECT_EQ(eis::set_hwarp_vgrid(window(64, static_cast<uint32_t>(-192), 0, 0, 0, 64), grid), -1);
}

// ---------------------------------------------------------------------------
// update_warp_eis
// ---------------------------------------------------------------------------

class UpdateWarpEis : public ::testing::Test {
protected:
    void SetUp() override {
        log_capture::clear();
        cmd().cmd_flags = EIS_CMD_FULL_VIEW;  // as left by a close with restore
        cmd().hor_rows = 7;
        cmd().hor_spacing_codes = 0x13;
        hc->hor_table.rows = 27;
        hc->hor_table.row_spacing = 32;
    }
    eis_warp_cmd_t &cmd() { return hc->warp_cmd; }

    HandContext hc;
};

TEST_F(UpdateWarpEis, AcceptedAreaBecomesTheWindow) {
    eis_window_t area = window(1424, 824, -408, 416, -712, 712);
    ASSERT_EQ(eis::update_warp_eis(*hc, area, cmd()), 0);
    EXPECT_EQ(cmd().valid, 1);
    EXPECT_EQ(cmd().cmd_flags, 0);
    EXPECT_EQ(cmd().input_x, 248u);
    EXPECT_EQ(cmd().input_y, 132u);
    EXPECT_EQ(cmd().input_width, 1424u);
    EXPECT_EQ(cmd().input_height, 824u);
    EXPECT_EQ(cmd().hor_enable, 1);
    EXPECT_EQ(cmd().ver_enable, 1);
    EXPECT_EQ(cmd().hor_rows, 27);
    EXPECT_EQ(cmd().hor_spacing_codes, 0x23);  // rows at 32, columns keep code 3
    EXPECT_EQ(cmd().output_width, 1920u);
    EXPECT_EQ(cmd().ver_rows, 18);
    expect_window(area, window(1424, 824, -408, 416, -712, 712));
}

TEST_F(UpdateWarpEis, AreaOnTheVinCornerIsInside) {
    eis_window_t area = window(1424, 824, -540, 284, -960, 464);
    ASSERT_EQ(eis::update_warp_eis(*hc, area, cmd()), 0);
    EXPECT_EQ(cmd().input_x, 0u);
    EXPECT_EQ(cmd().input_y, 0u);
    EXPECT_EQ(cmd().input_width, 1424u);
}

TEST_F(UpdateWarpEis, EmptyAreaShowsTheEisOutputWindowWithZeroTables) {
    // An optical centre off the pixel grid exercises the rounding up of the
    // window's corner to the engine's steps (97.5 -> 100, 53.5 -> 54).
    hc.set_opt_center(961.5f, 541.5f);
    for (const eis_window_t &area_in :
         {window(0, 824, -408, 416, -712, -712), window(1424, 0, 10, 10, -712, 712)}) {
        SCOPED_TRACE(area_in.width);
        hc.hor.fill(TABLE_FILL);
        hc.ver.fill(TABLE_FILL);
        cmd().cmd_flags = EIS_CMD_FULL_VIEW;
        eis_window_t area = area_in;
        log_capture::clear();
        ASSERT_EQ(eis::update_warp_eis(*hc, area, cmd()), 1);
        EXPECT_TRUE(log_capture::contains(Level::error, "update_warp_eis",
                                          "Input width and height are all zero, EIS disable!\n"));
        EXPECT_EQ(cmd().valid, 1);
        EXPECT_EQ(cmd().cmd_flags, 0);
        EXPECT_EQ(cmd().input_width, 1728u);
        EXPECT_EQ(cmd().input_height, 976u);
        EXPECT_EQ(cmd().input_x, 100u);
        EXPECT_EQ(cmd().input_y, 54u);
        EXPECT_EQ(cmd().output_width, 1920u);
        EXPECT_EQ(cmd().output_height, 1080u);
        EXPECT_EQ(cmd().hor_enable, 0);
        EXPECT_EQ(cmd().ver_enable, 0);
        EXPECT_EQ(cmd().hor_rows, 18);             // the vertical row count
        EXPECT_EQ(cmd().hor_spacing_codes, 0x33);  // its row code, own column code

        // Every entry of the largest (32 x 32) table is zero; the rest of the
        // application's buffer is not ours to touch.
        for (const GuardedBuffer *buf : {&hc.hor, &hc.ver}) {
            const auto *b = static_cast<const uint8_t *>(buf->data());
            for (size_t i = 0; i < 2048; ++i) ASSERT_EQ(b[i], 0) << i;
            for (size_t i = 2048; i < buf->size(); ++i) ASSERT_EQ(b[i], TABLE_FILL) << i;
        }
    }
}

// Every edge refuses alike: a window moved onto column or row 0 would not be
// the one its tables describe.  A window left of or above the VIN shows its
// true offset in the message.
TEST_F(UpdateWarpEis, AreaOutsideTheVinFallsBackToTheLastAcceptedArea) {
    struct Case {
        const char *edge;
        eis_window_t area;
        const char *message;
    };
    const Case cases[] = {
        {"bottom", window(1424, 1008, -408, 600, -712, 712),
         "Too large input size(248, 132, 1424, 1008) out of VIN 1920x1080, EIS disable!\n"},
        {"left", window(1424, 824, -408, 416, -1000, 424),
         "Too large input size(-40, 132, 1424, 824) out of VIN 1920x1080, EIS disable!\n"},
        {"top", window(1424, 824, -560, 264, -712, 712),
         "Too large input size(248, -20, 1424, 824) out of VIN 1920x1080, EIS disable!\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edge);
        log_capture::clear();
        cmd().cmd_flags = EIS_CMD_FULL_VIEW;
        hc->last_input_area = window(1424, 824, -408, 416, -712, 712);
        eis_window_t area = c.area;
        ASSERT_EQ(eis::update_warp_eis(*hc, area, cmd()), 2);
        EXPECT_TRUE(log_capture::contains(Level::debug, "update_warp_eis", c.message))
            << log_capture::dump();
        expect_window(area, hc->last_input_area);
        EXPECT_EQ(cmd().input_x, 248u);
        EXPECT_EQ(cmd().input_y, 132u);
        EXPECT_EQ(cmd().input_width, 1424u);
        EXPECT_EQ(cmd().input_height, 824u);
        EXPECT_EQ(cmd().valid, 1);
        EXPECT_EQ(cmd().cmd_flags, 0);
        EXPECT_EQ(cmd().hor_enable, 1);
        EXPECT_EQ(cmd().ver_enable, 1);
        // The row layout is not the fallback's: the command's rows stay.
        EXPECT_EQ(cmd().hor_rows, 7);
        EXPECT_EQ(cmd().hor_spacing_codes, 0x13);
    }
}

TEST_F(UpdateWarpEis, FallbackIsTheWholeVinWhenTheLastAreaDoesNotFit) {
    const eis_window_t lasts[] = {
        window(0, 0, 0, 0, 0, 0),                  // nothing accepted yet
        window(1920, 824, -408, 416, -960, 960),   // as wide as the VIN
        window(1424, 1080, -540, 540, -712, 712),  // as tall as the VIN
    };
    for (const eis_window_t &last : lasts) {
        SCOPED_TRACE(last.width);
        hc->last_input_area = last;
        eis_window_t area = window(2000, 824, -408, 416, -1000, 1000);
        ASSERT_EQ(eis::update_warp_eis(*hc, area, cmd()), 2);
        expect_window(area, hc->vin_area);
        EXPECT_EQ(cmd().input_x, 0u);
        EXPECT_EQ(cmd().input_y, 0u);
        EXPECT_EQ(cmd().input_width, 1920u);
        EXPECT_EQ(cmd().input_height, 1080u);
    }
}

TEST_F(UpdateWarpEis, HugeSizeDoesNotWrapIntoTheVin) {
    // 2^32 - 8 rows from row 132 wrap to 124 in 32 bits; it is still a window
    // far outside the VIN.
    eis_window_t area = window(1424, static_cast<uint32_t>(-8), -408, -416, -712, 712);
    EXPECT_EQ(eis::update_warp_eis(*hc, area, cmd()), 2);
    EXPECT_EQ(cmd().input_height, 1080u);
}

TEST(AnnounceHorRows, KeepsTheLastValidRowsAfterAFailedLayout) {
    eis_warp_cmd_t cmd{};
    cmd.hor_rows = 27;
    cmd.hor_spacing_codes = 0x23;
    eis::eis_grid_t grid{};
    grid.rows = -1;
    grid.row_spacing = 512;
    EXPECT_FALSE(eis::announce_hor_rows(grid, cmd));
    EXPECT_EQ(cmd.hor_rows, 27);
    EXPECT_EQ(cmd.hor_spacing_codes, 0x23);

    grid.rows = 32;
    grid.row_spacing = 16;
    EXPECT_TRUE(eis::announce_hor_rows(grid, cmd));
    EXPECT_EQ(cmd.hor_rows, 32);
    EXPECT_EQ(cmd.hor_spacing_codes, 0x13);

    // Inputs taller than 128 x 31 rows are laid out at 256 or 512; the
    // command has no code for those and announces 32.
    grid.rows = 17;
    grid.row_spacing = 256;
    EXPECT_TRUE(eis::announce_hor_rows(grid, cmd));
    EXPECT_EQ(cmd.hor_rows, 17);
    EXPECT_EQ(cmd.hor_spacing_codes, 0x23);
}

}  // namespace
}  // namespace eis_test
