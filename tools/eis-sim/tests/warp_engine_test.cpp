// The software warp engine against the table definitions: identity tables
// give the plain scaling of the input window, a constant displacement moves
// the output by exactly that amount, values between grid points are
// interpolated bilinearly.
#include <gtest/gtest.h>

#include <cstring>

#include "warp_engine.h"

namespace eis_sim {
namespace {

// A command with grids laid out as libeis does for this output size:
// vertical table at 32 x 16 pixels, horizontal columns at 16 pixels, both
// tables zero.
WarpJob make_job(uint32_t in_x, uint32_t in_y, uint32_t in_w, uint32_t in_h, uint32_t out_w, uint32_t out_h,
                 int hor_rows = 5) {
    WarpJob job;
    std::memset(&job.cmd, 0, sizeof job.cmd);
    eis_warp_cmd_t &c = job.cmd;
    c.valid = 1;
    c.input_x = in_x;
    c.input_y = in_y;
    c.input_width = in_w;
    c.input_height = in_h;
    c.output_width = out_w;
    c.output_height = out_h;
    c.hor_enable = 1;
    c.ver_enable = 1;
    c.ver_cols = static_cast<uint8_t>(out_w / 32 + 2);
    c.ver_rows = static_cast<uint8_t>(out_h / 16 + 2);
    c.ver_spacing_codes = 2 | (1 << 4);
    c.hor_cols = static_cast<uint8_t>(out_w / 16 + 2);
    c.hor_rows = static_cast<uint8_t>(hor_rows);
    c.hor_spacing_codes = 1 | (2 << 4);
    job.ver.assign(static_cast<size_t>(c.ver_rows) * c.ver_cols, 0);
    job.hor.assign(static_cast<size_t>(c.hor_rows) * c.hor_cols, 0);
    return job;
}

TEST(WarpEngine, SpacingCodes) {
    const int expected[] = {8, 16, 32, 64, 128, 32, 32};
    for (unsigned code = 0; code < 7; ++code) EXPECT_EQ(spacing_of_code(code), expected[code]) << code;
}

TEST(WarpEngine, IdentityTablesGiveThePlainScalingOfTheInputWindow) {
    struct Case {
        uint32_t x, y, w, h, ow, oh;
    };
    const Case cases[] = {
        {0, 0, 320, 240, 320, 240},    // same size, no offset
        {24, 10, 288, 216, 320, 240},  // zoom in (0.9)
        {8, 4, 400, 300, 320, 240},    // zoom out (1.25)
        {16, 6, 272, 200, 160, 120},   // unequal ratios
    };
    for (const Case &k : cases) {
        WarpJob job = make_job(k.x, k.y, k.w, k.h, k.ow, k.oh);
        for (double xo : {0.0, 17.5, k.ow - 1.0}) {
            for (double yo : {0.0, 33.25, k.oh - 1.0}) {
                Point2 p = map_output_point(job, xo, yo);
                EXPECT_NEAR(p.x, k.x + xo * k.w / k.ow, 1e-9) << k.w << "x" << k.h;
                EXPECT_NEAR(p.y, k.y + yo * k.h / k.oh, 1e-9) << k.w << "x" << k.h;
            }
        }
    }

    // The same through pixels: a linear ramp stays exactly linear.
    Image ramp(400, 300);
    for (int y = 0; y < ramp.height; ++y)
        for (int x = 0; x < ramp.width; ++x) ramp.at(x, y) = static_cast<uint8_t>((x / 2 + y / 3) % 256);
    WarpJob job = make_job(40, 30, 320, 240, 320, 240);
    Image out = warp_image(job, ramp);
    ASSERT_EQ(out.width, 320);
    ASSERT_EQ(out.height, 240);
    for (int y = 0; y < out.height; y += 7)
        for (int x = 0; x < out.width; x += 5) ASSERT_EQ(out.at(x, y), ramp.at(x + 40, y + 30)) << x << "," << y;
}

TEST(WarpEngine, ConstantDisplacementMovesTheOutputByExactlyThatAmount) {
    // Vertical values are output pixels, horizontal values input pixels: with
    // a 2x zoom out the two units differ by the factor 2.
    WarpJob job = make_job(0, 0, 640, 480, 320, 240);
    std::fill(job.ver.begin(), job.ver.end(), static_cast<int16_t>(40));   // 2.5 output rows
    std::fill(job.hor.begin(), job.hor.end(), static_cast<int16_t>(-56));  // -3.5 input columns
    for (double xo : {0.0, 100.0, 319.0}) {
        for (double yo : {0.0, 120.0, 239.0}) {
            Point2 p = map_output_point(job, xo, yo);
            EXPECT_NEAR(p.y, (yo + 2.5) * 2.0, 1e-9);
            EXPECT_NEAR(p.x, xo * 2.0 - 3.5, 1e-9);
        }
    }

    // Whole pixels at unit scale shift the picture exactly.
    Image src(200, 150);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) src.at(x, y) = static_cast<uint8_t>((x * 7 + y * 13) % 251);
    WarpJob unit = make_job(10, 10, 160, 120, 160, 120);
    std::fill(unit.ver.begin(), unit.ver.end(), static_cast<int16_t>(3 * 16));
    std::fill(unit.hor.begin(), unit.hor.end(), static_cast<int16_t>(-5 * 16));
    Image out = warp_image(unit, src);
    for (int y = 0; y < out.height; ++y)
        for (int x = 5; x < out.width; ++x) ASSERT_EQ(out.at(x, y), src.at(10 + x - 5, 10 + y + 3)) << x << "," << y;

    // A disabled table contributes nothing, whatever its buffer holds.
    unit.cmd.ver_enable = 0;
    unit.cmd.hor_enable = 0;
    Point2 p = map_output_point(unit, 12.0, 34.0);
    EXPECT_DOUBLE_EQ(p.x, 22.0);
    EXPECT_DOUBLE_EQ(p.y, 44.0);
}

TEST(WarpEngine, VerticalTableIsInterpolatedBilinearlyBetweenGridPoints) {
    WarpJob job = make_job(0, 0, 320, 240, 320, 240);
    const int cols = job.cmd.ver_cols;
    // One grid point (row 3, column 2) at output (64, 48) displaced by 10 rows.
    job.ver[3 * static_cast<size_t>(cols) + 2] = 160;
    struct Case {
        double xo, yo, dv;
    };
    const Case cases[] = {
        {64, 48, 10.0},  // on the point
        {80, 48, 5.0},   // half way to the next column (spacing 32)
        {72, 48, 7.5},   // a quarter of the way
        {64, 56, 5.0},   // half way to the next row (spacing 16)
        {80, 56, 2.5},   // half way in both directions
        {96, 48, 0.0},   // on the neighbour point
        {48, 40, 2.5},   // half way towards the previous column and row
    };
    for (const Case &k : cases) {
        Point2 p = map_output_point(job, k.xo, k.yo);
        EXPECT_NEAR(p.y, k.yo + k.dv, 1e-9) << k.xo << "," << k.yo;
        EXPECT_NEAR(p.x, k.xo, 1e-9);
    }
}

TEST(WarpEngine, HorizontalTableIsInterpolatedAlongOutputColumnsAndSourceRows) {
    // Input height 240 with 5 rows: rows at input rows 0, 60, 120, 180, 240.
    WarpJob job = make_job(0, 0, 320, 240, 320, 240, 5);
    const int cols = job.cmd.hor_cols;
    job.hor[2 * static_cast<size_t>(cols) + 4] = 64;  // row 2 (input row 120), column 4 (output 64): 4 px
    struct Case {
        double xo, yo, dh;
    };
    const Case cases[] = {
        {64, 120, 4.0}, {64, 90, 2.0}, {64, 150, 2.0}, {72, 120, 2.0}, {72, 105, 1.5}, {64, 60, 0.0},
    };
    for (const Case &k : cases) {
        Point2 p = map_output_point(job, k.xo, k.yo);
        EXPECT_NEAR(p.x, k.xo + k.dh, 1e-9) << k.xo << "," << k.yo;
    }

    // The row is looked up at the source row, not at the output row: moving
    // the source down by 30 rows through the vertical table reaches the
    // displaced horizontal row from output row 90.
    std::fill(job.ver.begin(), job.ver.end(), static_cast<int16_t>(30 * 16));
    EXPECT_NEAR(map_output_point(job, 64, 90).x, 64 + 4.0, 1e-9);

    // Rows placed at the spacing code (32 rows) instead of the spread: grid
    // row 2 is then input row 64.
    std::fill(job.ver.begin(), job.ver.end(), static_cast<int16_t>(0));
    WarpOptions at_spacing;
    at_spacing.hor_rows = HorRowPlacement::at_spacing;
    EXPECT_NEAR(map_output_point(job, 64, 64, at_spacing).x, 64 + 4.0, 1e-9);
}

TEST(WarpEngine, SamplesOutsideTheInputReadBlack) {
    Image src(10, 10, 200);
    EXPECT_EQ(sample_bilinear(src, -0.5, 3), 0.0);
    EXPECT_EQ(sample_bilinear(src, 3, 9.5), 0.0);
    EXPECT_EQ(sample_bilinear(src, 9, 9), 200.0);
    WarpJob job = make_job(0, 0, 10, 10, 10, 10);
    job.hor.assign(job.hor.size(), static_cast<int16_t>(-16 * 20));
    Image out = warp_image(job, src);
    EXPECT_EQ(out.at(5, 5), 0);
}

}  // namespace
}  // namespace eis_sim
