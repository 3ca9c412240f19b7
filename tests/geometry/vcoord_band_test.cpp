// The band procedure of the vertical grid: camera-model identities, sample
// matching, band split, bounding box and two bands running at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <ostream>
#include <thread>
#include <vector>

#include "geometry/camera_model.h"
#include "geometry/vcoord_band.h"
#include "geometry_fixture.h"
#include "init/lens_lut.h"
#include "support/setup_builder.h"

namespace {

using eis::BAND_ALL;
using eis::BAND_BOTTOM;
using eis::BAND_TOP;
using eis::eis_context_t;
using eis::eis_window_t;
using geometry_test::kFocal;
using geometry_test::rotation;

using band_fn = void (*)(eis_context_t &, eis_window_t &, int);

double equidistant_row(double x, double y) {
    const double r = std::hypot(x, y);
    return r == 0.0 ? 0.0 : kFocal * std::atan(r / kFocal) * y / r;
}

// ---------------------------------------------------------------------------
// Zero rotation: each mapping reduces to its lens model alone.
// ---------------------------------------------------------------------------
struct identity_case {
    const char *name;
    band_fn band;
    float efl_um;
    bool equidistant_row;  // v is the equidistant image of y' (else y' itself)
    double tolerance;      // pixels
};

// Test names carry the case's name, not a byte dump of the record.
void PrintTo(const identity_case &c, std::ostream *os) { *os << c.name; }

class ZeroRotation : public ::testing::TestWithParam<identity_case> {};

TEST_P(ZeroRotation, MapsEveryPointByItsLensModelOnly) {
    const identity_case &tc = GetParam();
    auto ctx = geometry_test::make_context();
    ctx->efl_um = tc.efl_um;
    ctx->grid_scale_x = 0.9f;
    ctx->grid_scale_y = 0.8f;
    geometry_test::lay_out_grids(*ctx, 17, 31);
    geometry_test::spread_still_samples(*ctx, 64);

    eis_window_t area{7, 9, 0, 0, 0, 0};
    tc.band(*ctx, area, BAND_ALL);

    float top = 1e9f, bottom = -1e9f, left = 1e9f, right = -1e9f;
    for (int r = 0; r < 17; ++r) {
        for (int c = 0; c < 31; ++c) {
            // The scaled positions in single precision, as the library forms them.
            const double x = 0.9f * ctx->ver_points[r][c].x;
            const double y = 0.8f * ctx->ver_points[r][c].y;
            const double v = tc.equidistant_row ? equidistant_row(x, y) : y;
            const double x_b = 0.9f * ctx->hor_points[r][c].x;
            ASSERT_NEAR(ctx->ver_points[r][c].src_y, v, tc.tolerance) << r << "," << c;
            ASSERT_EQ(ctx->hor_points[r][c].src_y, ctx->ver_points[r][c].src_y);
            ASSERT_NEAR(ctx->hor_points[r][c].src_x, x_b, tc.tolerance) << r << "," << c;
            top = std::min(top, ctx->ver_points[r][c].src_y);
            bottom = std::max(bottom, ctx->ver_points[r][c].src_y);
            left = std::min(left, ctx->hor_points[r][c].src_x);
            right = std::max(right, ctx->hor_points[r][c].src_x);
        }
    }
    EXPECT_EQ(area.top, top);
    EXPECT_EQ(area.bottom, bottom);
    EXPECT_EQ(area.left, left);
    EXPECT_EQ(area.right, right);
    EXPECT_EQ(area.width, 7u);
    EXPECT_EQ(area.height, 9u);
}

INSTANTIATE_TEST_SUITE_P(
    Mappings, ZeroRotation,
    ::testing::Values(
        // Rectilinear output: always the equidistant lens, whatever the EFL.
        identity_case{"RectilinearShortLens", eis::map_grid_rows, 3000.0f, true, 1e-3},
        identity_case{"RectilinearLongLens", eis::map_grid_rows, 50000.0f, true, 1e-3},
        // Lens-preserving output: undistort and distort cancel.
        identity_case{"LensPreservingEquidistant", eis::calc_vcoord, 3000.0f, false, 2e-3},
        identity_case{"LensPreservingLongLens", eis::calc_vcoord, 35000.5f, false, 0.0}),
    [](const auto &test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------
// Single-axis rotations checked against the geometry they stand for.
// ---------------------------------------------------------------------------

// Global shutter with one sample, so every point uses exactly that rotation.
std::unique_ptr<eis_context_t> rotated_context(rotation rot, float efl_um) {
    auto ctx = geometry_test::make_context();
    ctx->efl_um = efl_um;
    ctx->sensor_mode = 1;
    geometry_test::lay_out_grids(*ctx, 17, 31);
    ctx->angle_sample_count = 1;
    geometry_test::set_sample(*ctx, 0, rot, 0.0f);
    return ctx;
}

TEST(BandRotation, PitchShiftsTheCentreColumnByItsFieldAngle) {
    // On the column through the optical centre a pitch adds to the field
    // angle: the equidistant image moves by f * pitch, a pinhole image (the
    // lens-preserving mapping of a lens longer than 35 mm) by the tangent
    // addition.
    const double pitch = 0.02;
    auto equidistant = [=](double y) { return y + kFocal * pitch; };
    auto pinhole = [=](double y) { return kFocal * std::tan(std::atan(y / kFocal) + pitch); };
    auto rectilinear = [=](double y) { return kFocal * (std::atan(y / kFocal) + pitch); };
    struct {
        band_fn band;
        float efl_um;
        std::function<double(double)> expected;
    } cases[] = {
        {eis::map_grid_rows, 3000.0f, rectilinear},
        {eis::calc_vcoord, 3000.0f, equidistant},
        {eis::calc_vcoord, 35000.0f, equidistant},  // the limit still has the lens model
        {eis::calc_vcoord, 35000.5f, pinhole},
    };
    const int centre = 15;  // col_x == 0
    for (const auto &tc : cases) {
        auto ctx = rotated_context({0.0, pitch, 0.0}, tc.efl_um);
        ASSERT_EQ(ctx->ver_points[0][centre].x, 0.0f);
        eis_window_t area{};
        tc.band(*ctx, area, BAND_ALL);
        for (int r = 0; r < 17; ++r) {
            const double y = ctx->ver_points[r][centre].y;
            EXPECT_NEAR(ctx->ver_points[r][centre].src_y, tc.expected(y), 2e-3)
                << tc.efl_um << ": " << r;
        }
    }
}

TEST(BandRotation, RollTurnsTheLensImageAboutTheCentre) {
    // Radial distortion commutes with a turn about the optical axis, so the
    // lens-preserving source row is the grid point turned by the roll.  The
    // back projection recovers the turned column: exactly for a long lens,
    // and near the centre (where the distortion is mild) for a short one.
    const double roll = 0.03;
    const double s = std::sin(roll), c = std::cos(roll);
    for (float efl_um : {3000.0f, 50000.0f}) {
        auto ctx = rotated_context({0.0, 0.0, roll}, efl_um);
        for (int r = 0; r < 17; ++r)
            for (int col = 0; col < 31; ++col)
                ctx->hor_points[r][col].x = ctx->ver_points[r][col].x;
        eis_window_t area{};
        eis::calc_vcoord(*ctx, area, BAND_ALL);
        for (int r = 0; r < 17; ++r) {
            for (int col = 0; col < 31; ++col) {
                const auto &p = ctx->ver_points[r][col];
                ASSERT_NEAR(p.src_y, c * p.y - s * p.x, 5e-3) << r << "," << col;
                const bool near_centre = std::hypot(p.x, p.y) <= 400.0;
                if (efl_um > 35000.0f || near_centre) {
                    ASSERT_NEAR(ctx->hor_points[r][col].src_x, c * p.x + s * p.y,
                                efl_um > 35000.0f ? 1e-3 : 0.5)
                        << efl_um << ": " << r << "," << col;
                }
            }
        }
    }
}

TEST(BandRotation, RectilinearMappingUnderEveryAngle) {
    // Against the rectilinear projection written out in double precision:
    // pitch the row and yaw the column as tangent additions, take the
    // equidistant image of the row along the pitched ray, then roll; back
    // projection by inverse yaw and pitch.
    const double yaw = 0.015, pitch = -0.02, roll = 0.03;
    auto ctx = rotated_context({yaw, pitch, roll}, 3000.0f);
    eis_window_t area{};
    eis::map_grid_rows(*ctx, area, BAND_ALL);
    const double f = kFocal, s = std::sin(roll), c = std::cos(roll), t = std::tan(roll);
    const double tp = std::tan(pitch), ty = std::tan(yaw);
    for (int r = 0; r < 17; r += 4) {
        for (int col = 0; col < 31; col += 5) {
            const double x = ctx->ver_points[r][col].x, y = ctx->ver_points[r][col].y;
            const double y_p = (y + f * tp) / (1.0 - y * tp / f);
            const double x_y = (x - f * ty) / (x * ty / f + 1.0);
            const double radius = std::hypot(x, y_p);
            const double v = c * (f * std::atan(radius / f) * y_p / radius) - s * x_y;
            ASSERT_NEAR(ctx->ver_points[r][col].src_y, v, 5e-3) << r << "," << col;
            const double x_b = ctx->hor_points[r][col].x;
            const double h =
                (x_b + f * ty) / (1.0 - x_b * ty / f) / c + t * (v - f * tp) / (tp / f * v + 1.0);
            ASSERT_NEAR(ctx->hor_points[r][col].src_x, h, 5e-3) << r << "," << col;
        }
    }
}

// ---------------------------------------------------------------------------
// Lens look-up tables built by the set-up, for a stereographic lens
// (radius 2 f tan(angle / 2)): not the equidistant lens, so the tables must
// really be used.
// ---------------------------------------------------------------------------
struct stereographic_lens {
    std::vector<float> radius;
    std::vector<double> memory;

    static double radius_of(double angle) { return 2.0 * kFocal * std::tan(angle / 2.0); }
    static double angle_of(double r) { return 2.0 * std::atan(r / (2.0 * kFocal)); }

    // One entry per degree up to 60 degrees.
    void install(eis_context_t &ctx) {
        for (int i = 0; i <= 60; ++i)
            radius.push_back(static_cast<float>(radius_of(i * M_PI / 180.0)));
        memory.assign(61 + static_cast<size_t>(radius.back()) + 1, 0.0);
        eis_setup_t setup = eis_test::default_setup(0);
        setup.lut_mode = 1;
        setup.lens_fov = 120.0f;
        setup.lut_radius.table = radius.data();
        setup.lut_radius.total = 61;
        setup.lut_mem_addr = memory.data();
        setup.lut_mem_size = static_cast<int32_t>(memory.size() * sizeof(double));
        ASSERT_EQ(eis::init_lens_lut(ctx, setup), 0);
        ASSERT_EQ(ctx.lens_lut.lut_mode, 1u);
    }
};

TEST(BandLensLut, UndistortsAndDistortsThroughTheTables) {
    auto still = geometry_test::make_context();
    stereographic_lens lens_a;
    lens_a.install(*still);
    geometry_test::lay_out_grids(*still, 17, 31);
    for (int r = 0; r < 17; ++r)
        for (int col = 0; col < 31; ++col)
            still->hor_points[r][col].x = still->ver_points[r][col].x;
    geometry_test::spread_still_samples(*still, 16);
    eis_window_t area{};
    eis::calc_vcoord(*still, area, BAND_ALL);
    for (int r = 0; r < 17; ++r) {
        for (int col = 0; col < 31; ++col) {
            const auto &p = still->ver_points[r][col];
            ASSERT_NEAR(p.src_y, p.y, 0.1) << r << "," << col;
            ASSERT_NEAR(still->hor_points[r][col].src_x, p.x, 0.1) << r << "," << col;
        }
    }

    // Pitch on the centre column adds to the field angle of the lens.
    const double pitch = 0.05;
    auto pitched = rotated_context({0.0, pitch, 0.0}, 3000.0f);
    stereographic_lens lens_b;
    lens_b.install(*pitched);
    eis::calc_vcoord(*pitched, area, BAND_ALL);
    const int centre = 15;
    for (int r = 0; r < 17; ++r) {
        const double y = pitched->ver_points[r][centre].y;
        const double expected =
            stereographic_lens::radius_of(stereographic_lens::angle_of(y) + pitch);
        EXPECT_NEAR(pitched->ver_points[r][centre].src_y, expected, 0.1) << r;
        if (std::fabs(y) > 400) {
            EXPECT_GT(std::fabs(expected - (y + kFocal * pitch)), 1.0);  // not the equidistant lens
        }
    }
}

TEST(BandRotation, OpticalCentreUnderYawAndRollMovesByTheYawOnly) {
    // At the centre without pitch the row's distortion term vanishes and the
    // rolled, yawed column remains: v = s * f * tan(yaw).
    const double yaw = 0.01, roll = 0.02;
    auto ctx = rotated_context({yaw, 0.0, roll}, 3000.0f);
    ctx->ver_table.rows = 1;
    ctx->ver_table.cols = 1;
    ctx->ver_points[0][0].x = ctx->ver_points[0][0].y = 0.0f;
    eis_window_t area{};
    eis::map_grid_rows(*ctx, area, BAND_ALL);
    EXPECT_NEAR(ctx->ver_points[0][0].src_y, std::sin(roll) * kFocal * std::tan(yaw), 1e-4);
}

// ---------------------------------------------------------------------------
// Sample matching
// ---------------------------------------------------------------------------

// One grid point at (x, 0), long lens (no distortion): with zero pitch and
// roll its source row is 0 under every sample, and yaw changes only its
// source column, h = f * tan(atan(x / f) + yaw).  So the yaw of the chosen
// sample can be read back from h.
constexpr float kPointX = 300.0f;

std::unique_ptr<eis_context_t> matching_context() {
    auto ctx = geometry_test::make_context();
    ctx->efl_um = 50000.0f;
    ctx->ver_table.rows = 1;
    ctx->ver_table.cols = 1;
    ctx->ver_points[0][0] = {kPointX, 0.0f, 0.0f, 77.0f};  // 77: source row of an earlier frame
    ctx->hor_points[0][0] = {kPointX, 0.0f, 0.0f, 0.0f};
    return ctx;
}

double column_under_yaw(double yaw, double x = kPointX) {
    return kFocal * std::tan(std::atan(x / kFocal) + yaw);
}

struct match_case {
    const char *name;
    float rows[3];
    int count;
    int chosen;  // sample whose yaw is used; -1: none taken, the old row stays
};

void PrintTo(const match_case &c, std::ostream *os) { *os << c.name; }

class SampleMatching : public ::testing::TestWithParam<match_case> {};

TEST_P(SampleMatching, ChoosesTheSampleClosestToItsSourceRow) {
    const match_case &tc = GetParam();
    const double yaws[3] = {0.01, 0.02, 0.03};
    for (band_fn band : {eis::calc_vcoord, eis::map_grid_rows}) {
        auto ctx = matching_context();
        ctx->angle_sample_count = tc.count;
        for (int i = 0; i < tc.count; ++i)
            geometry_test::set_sample(*ctx, i, {yaws[i], 0.0, 0.0}, tc.rows[i]);
        eis_window_t area{};
        band(*ctx, area, BAND_ALL);

        const auto &vp = ctx->ver_points[0][0];
        const auto &hp = ctx->hor_points[0][0];
        if (tc.chosen < 0) {
            // Nothing close enough: the old row stays and the first sample
            // projects the column.
            EXPECT_EQ(vp.src_y, 77.0f);
            EXPECT_EQ(hp.src_y, 77.0f);
            EXPECT_EQ(area.top, 77.0f);
            EXPECT_EQ(area.bottom, 77.0f);
        } else {
            EXPECT_EQ(vp.src_y, 0.0f);
            EXPECT_EQ(hp.src_y, 0.0f);
        }
        // Pitch and roll are zero, so the column is the inverse yaw alone.
        EXPECT_NEAR(hp.src_x, column_under_yaw(yaws[tc.chosen < 0 ? 0 : tc.chosen]), 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SampleMatching,
    ::testing::Values(match_case{"Closest", {-300.0f, 4.0f, 500.0f}, 3, 1},
                      match_case{"LaterWinsTie", {-5.0f, 5.0f, 500.0f}, 3, 1},
                      match_case{"LaterWinsTieWithinTolerance", {-5.0f, 5.0000005f, 500.0f}, 3, 1},
                      match_case{"EarlierWinsBeyondTolerance", {-5.0f, 5.00001f, 500.0f}, 3, 0},
                      match_case{"TakenAtTheStartDistance", {20000.0f, 0, 0}, 1, 0},
                      match_case{"LastTakenAtTheStartDistance", {-20001.0f, 20000.0f, 0}, 2, 1},
                      match_case{"AllTooFarKeepOldRow", {-30000.0f, 20001.0f, 0}, 2, -1}),
    [](const auto &test) { return std::string(test.param.name); });

TEST(SampleMatchingGlobalShutter, UsesTheFirstSampleWhereverTheRowsLie) {
    // The point lies at row 0; the first sample is far away (even beyond the
    // start distance), the second right on it.
    auto ctx = matching_context();
    ctx->sensor_mode = 1;
    ctx->angle_sample_count = 2;
    geometry_test::set_sample(*ctx, 0, {0.01, 0.0, 0.0}, -30000.0f);
    geometry_test::set_sample(*ctx, 1, {0.02, 0.0, 0.0}, 0.0f);
    eis_window_t area{};
    eis::calc_vcoord(*ctx, area, BAND_ALL);
    EXPECT_EQ(ctx->ver_points[0][0].src_y, 0.0f);
    EXPECT_NEAR(ctx->hor_points[0][0].src_x, column_under_yaw(0.01), 1e-3);

    // Any number of further samples leaves the whole grid unchanged.
    auto one = geometry_test::make_context();
    auto many = geometry_test::make_context();
    for (auto *c : {one.get(), many.get()}) {
        c->sensor_mode = 1;
        geometry_test::lay_out_grids(*c, 9, 9);
    }
    auto motion = [](int i) { return rotation{0.01 * i, -0.02 * i, 0.005 * i}; };
    geometry_test::spread_samples(*one, 1, motion);
    geometry_test::spread_samples(*many, 40, motion);
    eis_window_t a1{}, a2{};
    eis::map_grid_rows(*one, a1, BAND_ALL);
    eis::map_grid_rows(*many, a2, BAND_ALL);
    EXPECT_EQ(std::memcmp(one->ver_points, many->ver_points, sizeof one->ver_points), 0);
    EXPECT_EQ(std::memcmp(one->hor_points, many->hor_points, sizeof one->hor_points), 0);
}

// ---------------------------------------------------------------------------
// Band split
// ---------------------------------------------------------------------------
struct split_case {
    int rows;
    int half;
    int first;
    int end;
};

void PrintTo(const split_case &c, std::ostream *os) {
    *os << c.rows << " rows, band " << c.half << ": rows " << c.first << " to " << c.end;
}

class BandSplit : public ::testing::TestWithParam<split_case> {};

TEST_P(BandSplit, WritesExactlyTheRowsOfItsBand) {
    const split_case &tc = GetParam();
    for (band_fn band : {eis::calc_vcoord, eis::map_grid_rows}) {
        auto ctx = geometry_test::make_context();
        geometry_test::lay_out_grids(*ctx, std::max(tc.rows, 1), 3);
        ctx->ver_table.rows = tc.rows;
        geometry_test::spread_still_samples(*ctx, 8);
        geometry_test::poison_points(*ctx);
        eis_window_t area{11, 13, 1, 2, 3, 4};
        band(*ctx, area, tc.half);

        for (int r = 0; r < eis::GRID_MAX_ROWS; ++r) {
            for (int c = 0; c < eis::GRID_MAX_COLS; ++c) {
                const bool inside = r >= tc.first && r < tc.end && c < 3;
                const auto &vp = ctx->ver_points[r][c];
                const auto &hp = ctx->hor_points[r][c];
                ASSERT_EQ(std::isnan(vp.src_y), !inside) << r << "," << c;
                ASSERT_EQ(std::isnan(hp.src_y), !inside) << r << "," << c;
                ASSERT_EQ(std::isnan(hp.src_x), !inside) << r << "," << c;
                ASSERT_TRUE(std::isnan(hp.row_y));
            }
        }
        EXPECT_EQ(area.width, 11u);
        EXPECT_EQ(area.height, 13u);
        if (tc.first == tc.end) {
            // An empty band reports the VIN inverted: an empty box.
            EXPECT_EQ(area.top, ctx->vin_area.bottom);
            EXPECT_EQ(area.bottom, ctx->vin_area.top);
            EXPECT_EQ(area.left, ctx->vin_area.right);
            EXPECT_EQ(area.right, ctx->vin_area.left);
        } else {
            EXPECT_LE(area.top, area.bottom);
            EXPECT_LT(area.left, area.right);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BandSplit,
    ::testing::Values(split_case{5, BAND_TOP, 0, 2}, split_case{5, BAND_BOTTOM, 2, 5},
                      split_case{5, BAND_ALL, 0, 5}, split_case{5, 0, 0, 5}, split_case{5, 3, 0, 5},
                      split_case{4, BAND_TOP, 0, 2}, split_case{4, BAND_BOTTOM, 2, 4},
                      split_case{1, BAND_TOP, 0, 0}, split_case{1, BAND_BOTTOM, 0, 1},
                      split_case{0, BAND_ALL, 0, 0}, split_case{-1, BAND_BOTTOM, 0, 0}),
    [](const auto &test) {
        const split_case &tc = test.param;
        const char *half = tc.half == BAND_TOP ? "Top" : tc.half == BAND_BOTTOM ? "Bottom" : "All";
        return "Rows" + std::string(tc.rows < 0 ? "Failed" : std::to_string(tc.rows)) + half +
               std::to_string(test.index);
    });

TEST(BandWithoutSamples, LeavesThePointsAndReportsAnEmptyBox) {
    auto ctx = geometry_test::make_context();
    geometry_test::lay_out_grids(*ctx, 4, 4);
    geometry_test::poison_points(*ctx);
    ctx->angle_sample_count = 0;
    eis_window_t area{};
    eis::calc_vcoord(*ctx, area, BAND_ALL);
    EXPECT_TRUE(std::isnan(ctx->ver_points[0][0].src_y));
    EXPECT_EQ(area.top, ctx->vin_area.bottom);
    EXPECT_EQ(area.left, ctx->vin_area.right);
}

// ---------------------------------------------------------------------------
// Horizontal columns at half the vertical spacing (outputs of 496 pixels or
// less): every horizontal point is mapped at its own column, and the box
// spans all of them.
// ---------------------------------------------------------------------------
TEST(DenseHorizontalGrid, EveryHorizontalPointIsMappedAndBoxed) {
    for (band_fn band : {eis::calc_vcoord, eis::map_grid_rows}) {
        auto ctx = geometry_test::make_context();
        geometry_test::lay_out_grids(*ctx, 9, 16, 64.0f, 64.0f, true);
        geometry_test::spread_samples(*ctx, 40, [](int i) {
            return rotation{0.09, 0.01 * std::sin(i * 0.2), 0.02};
        });
        geometry_test::poison_points(*ctx);
        eis_window_t area{};
        band(*ctx, area, BAND_ALL);

        float left = 1e9f, right = -1e9f;
        for (int r = 0; r < 9; ++r) {
            for (int c = 0; c < 31; ++c) {
                const auto &hp = ctx->hor_points[r][c];
                ASSERT_FALSE(std::isnan(hp.src_x)) << r << "," << c;
                left = std::min(left, hp.src_x);
                right = std::max(right, hp.src_x);
                // Even columns lie on a vertical point: same position, same row.
                if (c % 2 == 0) {
                    ASSERT_EQ(hp.src_y, ctx->ver_points[r][c / 2].src_y);
                }
            }
            ASSERT_TRUE(std::isnan(ctx->hor_points[r][31].src_x));
        }
        EXPECT_EQ(area.left, left);
        EXPECT_EQ(area.right, right);
        // The right half of the output is in the box: under a yaw of 0.09 rad
        // the right-most column moves well beyond the middle one.
        EXPECT_GT(area.right, ctx->hor_points[4][15].src_x + 400.0f);
    }
}

// ---------------------------------------------------------------------------
// Two half bands at once give what one pass over all rows gives.
// ---------------------------------------------------------------------------
void shake(eis_context_t &ctx, int rows, int cols) {
    geometry_test::lay_out_grids(ctx, rows, cols, 60.0f, 30.0f);
    ctx.grid_scale_x = 0.9f;
    ctx.grid_scale_y = 0.9f;
    geometry_test::spread_samples(ctx, 256, [](int i) {
        const double t = i / 255.0;
        return rotation{0.02 * std::sin(3 * t) + 0.004 * std::sin(50 * t), -0.015 + 0.03 * t * t,
                        0.01 * std::cos(7 * t)};
    });
}

class ConcurrentBands : public ::testing::TestWithParam<band_fn> {};

TEST_P(ConcurrentBands, MatchOnePassOverAllRows) {
    const band_fn band = GetParam();
    for (int rows : {32, 31}) {
        auto split = geometry_test::make_context();
        auto whole = geometry_test::make_context();
        shake(*split, rows, 32);
        shake(*whole, rows, 32);

        std::thread top([&] { band(*split, split->top_half_area, BAND_TOP); });
        std::thread bottom([&] { band(*split, split->bot_half_area, BAND_BOTTOM); });
        top.join();
        bottom.join();
        eis_window_t all{};
        band(*whole, all, BAND_ALL);

        ASSERT_EQ(std::memcmp(split->ver_points, whole->ver_points, sizeof split->ver_points), 0);
        ASSERT_EQ(std::memcmp(split->hor_points, whole->hor_points, sizeof split->hor_points), 0);
        EXPECT_EQ(std::min(split->top_half_area.top, split->bot_half_area.top), all.top);
        EXPECT_EQ(std::max(split->top_half_area.bottom, split->bot_half_area.bottom), all.bottom);
        EXPECT_EQ(std::min(split->top_half_area.left, split->bot_half_area.left), all.left);
        EXPECT_EQ(std::max(split->top_half_area.right, split->bot_half_area.right), all.right);

        // The box is exactly that of the source points, and the shake really
        // moved them.
        float top_v = 1e9f, bottom_v = -1e9f, left_h = 1e9f, right_h = -1e9f;
        bool moved = false;
        for (int r = 0; r < rows; ++r) {
            for (int c = 0; c < 32; ++c) {
                const auto &vp = whole->ver_points[r][c];
                const auto &hp = whole->hor_points[r][c];
                top_v = std::min(top_v, vp.src_y);
                bottom_v = std::max(bottom_v, vp.src_y);
                left_h = std::min(left_h, hp.src_x);
                right_h = std::max(right_h, hp.src_x);
                moved = moved || std::fabs(vp.src_y - 0.9f * vp.y) > 5.0f;
            }
        }
        EXPECT_EQ(all.top, top_v);
        EXPECT_EQ(all.bottom, bottom_v);
        EXPECT_EQ(all.left, left_h);
        EXPECT_EQ(all.right, right_h);
        EXPECT_TRUE(moved);
    }
}

INSTANTIATE_TEST_SUITE_P(Mappings, ConcurrentBands,
                         ::testing::Values(eis::map_grid_rows, eis::calc_vcoord),
                         [](const auto &test) {
                             return std::string(test.param == eis::map_grid_rows
                                                    ? "Rectilinear"
                                                    : "LensPreserving");
                         });

}  // namespace
