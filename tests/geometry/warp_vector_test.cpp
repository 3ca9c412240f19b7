// Source columns of the horizontal grid: identities without rotation, the
// rotation of a row interpolated between the samples enclosing it, rows
// outside the exposure, global shutter and too few samples.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "channel/context.h"
#include "geometry/warp_vector.h"
#include "geometry_fixture.h"

namespace {

using eis::eis_context_t;
using geometry_test::kFocal;
using geometry_test::rotation;

constexpr int kCols = 9;

// Horizontal grid of kCols columns, 64 pixels apart around the centre, with
// the given rows; every point's written fields poisoned and src_y marked.
template <size_t N>
void lay_out_rows(eis_context_t &ctx, const float (&rows)[N]) {
    ctx.hor_table.cols = kCols;
    ctx.hor_table.rows = static_cast<int32_t>(N);
    for (size_t r = 0; r < N; ++r) ctx.hor_table.row_y[r] = rows[r];
    geometry_test::poison_points(ctx);
    for (int r = 0; r < eis::GRID_MAX_ROWS; ++r) {
        for (int c = 0; c < eis::GRID_MAX_COLS; ++c) {
            ctx.hor_points[r][c].x = c < kCols ? -256.0f + 64.0f * static_cast<float>(c) : 0.0f;
            ctx.hor_points[r][c].src_y = 5.0f;  // belongs to the vertical pass
        }
    }
}

void set_ldc(eis_context_t &ctx, bool on) { ctx.rt_param.rt_flags = on ? EIS_RT_LDC_ENABLE : 0; }

double yawed_column(double x, double yaw) { return kFocal * std::tan(std::atan(x / kFocal) + yaw); }

// ---------------------------------------------------------------------------
struct identity_case {
    const char *name;
    bool ldc;
    float efl_um;
    double tolerance;
};

// Test names carry the case's name, not a byte dump of the record.
void PrintTo(const identity_case &c, std::ostream *os) { *os << c.name; }

class WarpVectorZeroRotation : public ::testing::TestWithParam<identity_case> {};

TEST_P(WarpVectorZeroRotation, GivesTheLensImageOfTheGridColumn) {
    const identity_case &tc = GetParam();
    auto ctx = geometry_test::make_context();
    ctx->efl_um = tc.efl_um;
    ctx->grid_scale_x = 0.9f;
    set_ldc(*ctx, tc.ldc);
    geometry_test::spread_still_samples(*ctx, 16);
    const float rows[] = {-540.0f, -333.0f, 0.0f, 250.0f, 540.0f};
    lay_out_rows(*ctx, rows);

    eis::calc_warp_vector(*ctx);

    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < kCols; ++c) {
            const auto &p = ctx->hor_points[r][c];
            const double x = 0.9f * p.x;  // the scaled column, in single precision
            double expected = x;
            if (tc.ldc) {
                // Rectilinear output: the equidistant image of the point.
                const double radius = std::hypot(x, static_cast<double>(rows[r]));
                expected = radius == 0.0 ? 0.0 : kFocal * std::atan(radius / kFocal) * x / radius;
            }
            ASSERT_NEAR(p.src_x, expected, tc.tolerance) << r << "," << c;
            ASSERT_EQ(p.row_y, rows[r]);
            ASSERT_EQ(p.src_y, 5.0f);
        }
    }
    EXPECT_TRUE(std::isnan(ctx->hor_points[0][kCols].src_x));  // beyond the columns
    EXPECT_TRUE(std::isnan(ctx->hor_points[5][0].src_x));      // beyond the rows
}

INSTANTIATE_TEST_SUITE_P(Lenses, WarpVectorZeroRotation,
                         ::testing::Values(identity_case{"LdcOn", true, 3000.0f, 1e-3},
                                           identity_case{"LdcOnLongLens", true, 50000.0f, 1e-3},
                                           identity_case{"Equidistant", false, 3000.0f, 2e-3},
                                           identity_case{"LongLens", false, 50000.0f, 0.0}),
                         [](const auto &test) { return std::string(test.param.name); });

// ---------------------------------------------------------------------------
TEST(WarpVectorYaw, MovesTheCentreRowByTheYaw) {
    // On the row through the optical centre, yaw adds to the field angle of
    // the column: the equidistant image moves by f * yaw, a pinhole image by
    // the tangent addition.
    const double yaw = 0.02;
    struct {
        bool ldc;
        float efl_um;
        double (*expected)(double x, double yaw);
    } cases[] = {
        {false, 3000.0f, [](double x, double a) { return x + kFocal * a; }},
        {false, 50000.0f, yawed_column},
        {true, 3000.0f, [](double x, double a) { return kFocal * (std::atan(x / kFocal) + a); }},
    };
    for (const auto &tc : cases) {
        auto ctx = geometry_test::make_context();
        ctx->efl_um = tc.efl_um;
        set_ldc(*ctx, tc.ldc);
        geometry_test::spread_samples(*ctx, 8, [&](int) { return rotation{yaw, 0.0, 0.0}; });
        const float rows[] = {0.0f};
        lay_out_rows(*ctx, rows);
        eis::calc_warp_vector(*ctx);
        for (int c = 0; c < kCols; ++c) {
            const auto &p = ctx->hor_points[0][c];
            EXPECT_NEAR(p.src_x, tc.expected(p.x, yaw), 2e-3)
                << "ldc " << tc.ldc << " efl " << tc.efl_um;
        }
    }
}

TEST(WarpVectorLensPreserving, UndistortsRotatesAndDistortsTheRow) {
    // Every angle at once, against the lens-preserving projection written out
    // in double precision: undistort the point (row y, column x) after the
    // inverse pitch and the roll, turn it back by yaw and roll in the
    // rectilinear image, and distort the column again.
    const double yaw = 0.015, pitch = -0.02, roll = 0.03;
    auto ctx = geometry_test::make_context();
    geometry_test::spread_samples(*ctx, 8, [&](int) { return rotation{yaw, pitch, roll}; });
    const float rows[] = {-450.0f, -60.0f, 0.0f, 200.0f, 500.0f};
    lay_out_rows(*ctx, rows);
    eis::calc_warp_vector(*ctx);

    const double f = kFocal, s = std::sin(roll), c = std::cos(roll);
    const double tp = std::tan(pitch), ty = std::tan(yaw);
    for (int r = 0; r < 5; ++r) {
        for (int col = 0; col < kCols; ++col) {
            const double y = rows[r];
            const double x = ctx->hor_points[r][col].x;
            const double y_c = ((y - f * tp) / (tp / f * y + 1.0) - s * x) / c;
            const double radius = std::hypot(y_c, x);
            const double m = radius == 0.0 ? 0.0 : f * std::tan(radius / f) / radius;
            const double x_u = m * x, y_cu = m * y_c;
            const double b = ((x_u + f * ty) / (1.0 - x_u * ty / f) + s * (m * y)) / c;
            const double r2 = std::hypot(b, y_cu);
            const double expected = r2 == 0.0 ? 0.0 : b * f * std::atan(r2 / f) / r2;
            ASSERT_NEAR(ctx->hor_points[r][col].src_x, expected, 5e-3) << r << "," << col;
        }
    }
}

// ---------------------------------------------------------------------------
// Yaw that changes over the exposure, on a long lens without pitch and roll:
// a point's source column then depends only on the yaw of its row, so the
// interpolated yaw can be read back from it.
constexpr double kYaws[] = {0.005, 0.01, 0.03, 0.02, -0.01};  // rows -540, -270, 0, 270, 540

std::unique_ptr<eis_context_t> yaw_sweep(uint8_t sensor_mode) {
    auto ctx = geometry_test::make_context();
    ctx->efl_um = 50000.0f;
    ctx->sensor_mode = sensor_mode;
    geometry_test::spread_samples(*ctx, 5, [](int i) { return rotation{kYaws[i], 0.0, 0.0}; });
    return ctx;
}

TEST(WarpVectorRows, InterpolateBetweenTheEnclosingSamples) {
    auto ctx = yaw_sweep(0);
    const float rows[] = {-600.0f, -540.0f, -405.0f, 0.0f, 135.0f, 270.0f, 540.0f, 540.5f};
    // Expected yaw per row; NAN: outside the exposure, the row is not written.
    const double yaw[] = {NAN, 0.005, 0.0075, 0.03, 0.025, 0.02, -0.01, NAN};
    lay_out_rows(*ctx, rows);

    eis::calc_warp_vector(*ctx);

    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < kCols; ++c) {
            const auto &p = ctx->hor_points[r][c];
            if (std::isnan(yaw[r])) {
                ASSERT_TRUE(std::isnan(p.src_x)) << r;
                ASSERT_TRUE(std::isnan(p.row_y)) << r;
            } else {
                ASSERT_NEAR(p.src_x, yawed_column(p.x, yaw[r]), 2e-3) << r << "," << c;
                ASSERT_EQ(p.row_y, rows[r]);
            }
            ASSERT_EQ(p.src_y, 5.0f);
        }
    }
}

TEST(WarpVectorRows, TheSearchResumesOnePairBeforeThePreviousRow) {
    // Rows out of order show where the search starts: one pair before the
    // pair of the previous row, and never further back.
    struct {
        float rows[3];
        double yaw[3];
    } cases[] = {
        // 135 lies in pair (2, 3); -100 in pair (1, 2); -300 in pair (0, 1).
        {{135.0f, -100.0f, -300.0f},
         {0.025, 0.03 - 0.02 * 100.0 / 270.0, 0.01 - 0.005 * 30.0 / 270.0}},
        // From pair (2, 3) the search starts at (1, 2): -300 is not found.
        {{135.0f, -300.0f, 0.0f}, {0.025, NAN, 0.03}},
    };
    for (const auto &tc : cases) {
        auto ctx = yaw_sweep(0);
        lay_out_rows(*ctx, tc.rows);
        eis::calc_warp_vector(*ctx);
        for (int r = 0; r < 3; ++r) {
            const auto &p = ctx->hor_points[r][2];
            if (std::isnan(tc.yaw[r]))
                EXPECT_TRUE(std::isnan(p.src_x)) << tc.rows[r];
            else
                EXPECT_NEAR(p.src_x, yawed_column(p.x, tc.yaw[r]), 2e-3) << tc.rows[r];
        }
    }
}

TEST(WarpVectorRows, GlobalShutterGivesEveryRowTheFirstSample) {
    auto ctx = yaw_sweep(1);
    const float rows[] = {-600.0f, -100.0f, 300.0f, 900.0f};
    lay_out_rows(*ctx, rows);
    eis::calc_warp_vector(*ctx);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < kCols; ++c) {
            const auto &p = ctx->hor_points[r][c];
            ASSERT_NEAR(p.src_x, yawed_column(p.x, kYaws[0]), 2e-3) << r << "," << c;
            ASSERT_EQ(p.row_y, rows[r]);
        }
    }
}

TEST(WarpVectorRows, NothingIsWrittenWithoutTwoSamplesOrRows) {
    for (uint8_t mode : {0, 1}) {
        auto ctx = yaw_sweep(mode);
        ctx->angle_sample_count = 1;
        const float rows[] = {-540.0f, 0.0f};
        lay_out_rows(*ctx, rows);
        eis::calc_warp_vector(*ctx);
        EXPECT_TRUE(std::isnan(ctx->hor_points[0][0].src_x)) << int{mode};
        EXPECT_TRUE(std::isnan(ctx->hor_points[1][0].row_y)) << int{mode};

        ctx->angle_sample_count = 5;
        ctx->hor_table.rows = 0;
        eis::calc_warp_vector(*ctx);
        EXPECT_TRUE(std::isnan(ctx->hor_points[0][0].src_x)) << int{mode};
    }
}

}  // namespace
