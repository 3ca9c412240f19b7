// The exact geometry against a camera model of the test's own, in double
// precision: a ray through the lens (equidistant, or equisolid r = 2 f
// sin(theta / 2) given to the library as a radius table), turned by a
// rotation built with Rodrigues' formula about the camera axis of each angle,
// and projected through the same lens.  Cameras of 42 to 150 degrees diagonal
// field on a 3840 x 2160 image, lens correction off and on.
//
// The measure of a case: the largest error of a source row (vertical grid)
// or source column (horizontal grid) against the model, over the largest
// displacement that the rotation causes at a grid point.  A one-degree
// rotation moves the picture by 30 to 100 pixels; the first-order mapping
// leaves 0.5 % (42 degrees) to over 10 % (150 degrees) of that.
//
// With lens correction on, the output is an ideal pinhole view, so straight
// world lines stay straight: every output row and column of the grid must come
// from source points whose rays lie in one plane, whatever the rotation.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "channel/context.h"
#include "geometry/camera_model.h"
#include "geometry/vcoord_band.h"
#include "geometry/warp_vector.h"
#include "init/init_sequence.h"
#include "support/setup_builder.h"
#include "worker/motion_filters.h"

namespace {

using namespace eis;
using vec3 = std::array<double, 3>;

constexpr double kDeg = 3.141592653589793 / 180.0;
constexpr int kTableEntries = EIS_WARP_TABLE_BUFFER_SIZE / 2;

enum class lens_t { equidistant, equisolid };

struct camera_case {
    const char *name;
    double field_deg;  // diagonal field of the 3840 x 2160 image
    int32_t focal_um;  // focal length; 1 um cells, so also in pixels
    lens_t lens;
    bool ldc;
};
void PrintTo(const camera_case &c, std::ostream *os) { *os << c.name; }

// ---- the test's own camera -------------------------------------------------

struct model_t {
    double f;
    lens_t lens;
    bool ldc;

    double radius(double theta) const {
        return lens == lens_t::equidistant ? f * theta : 2.0 * f * std::sin(theta / 2.0);
    }
    double angle(double r) const {
        return lens == lens_t::equidistant ? r / f : 2.0 * std::asin(r / (2.0 * f));
    }
    // Unit ray of a source (lens) image point.
    vec3 lens_ray(double x, double y) const {
        const double r = std::hypot(x, y);
        if (r == 0.0) return {0.0, 0.0, 1.0};
        const double t = angle(r);
        return {std::sin(t) * x / r, std::sin(t) * y / r, std::cos(t)};
    }
    vec3 output_ray(double x, double y) const {
        if (!ldc) return lens_ray(x, y);
        const double n = std::sqrt(x * x + y * y + f * f);
        return {x / n, y / n, f / n};
    }
    std::array<double, 2> image(const vec3 &d) const {
        const double rho = std::hypot(d[0], d[1]);
        if (rho == 0.0) return {0.0, 0.0};
        const double r = radius(std::atan2(rho, d[2]));
        return {r * d[0] / rho, r * d[1] / rho};
    }
};

// Rodrigues: d turned by angle a about the unit axis k.
vec3 turn(const vec3 &d, const vec3 &k, double a) {
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double kd = k[0] * d[0] + k[1] * d[1] + k[2] * d[2];
    const vec3 kxd = {k[1] * d[2] - k[2] * d[1], k[2] * d[0] - k[0] * d[2],
                      k[0] * d[1] - k[1] * d[0]};
    vec3 out;
    for (int i = 0; i < 3; ++i) out[i] = d[i] * c + kxd[i] * s + k[i] * kd * (1.0 - c);
    return out;
}

// The shake to undo: yaw reads the source further right (a turn about the
// downward y axis), pitch further down (about x), rotate turns (x, y) into
// (x cos + y sin, y cos - x sin) (about the optical axis z).
struct shake_t {
    const char *axis;
    double yaw, pitch, rotate;
};
vec3 source_ray(const vec3 &d, const shake_t &s) {
    vec3 r = turn(d, {0.0, 1.0, 0.0}, s.yaw);
    r = turn(r, {1.0, 0.0, 0.0}, -s.pitch);
    return turn(r, {0.0, 0.0, 1.0}, -s.rotate);
}

std::array<double, 2> exact_source(const model_t &m, double x, double y, const shake_t &s) {
    return m.image(source_ray(m.output_ray(x, y), s));
}

// Source column at source row y of output column x: the output row whose
// source lies on row y, by Newton's method to convergence.
double exact_column_at_row(const model_t &m, double x, double y, const shake_t &s) {
    double yo = y;
    for (int i = 0; i < 30; ++i) {
        const double v = exact_source(m, x, yo, s)[1];
        const double dv = (exact_source(m, x, yo + 0.01, s)[1] - v) / 0.01;
        yo += (y - v) / dv;
    }
    return exact_source(m, x, yo, s)[0];
}

// ---- the library's channel ---------------------------------------------------

alignas(8) uint8_t g_lut_memory[256 * 1024];
float g_lut_radius[181];
int16_t g_hor[kTableEntries];
int16_t g_ver[kTableEntries];

eis_setup_t setup_of(const camera_case &c, bool exact) {
    eis_setup_t s = eis_test::default_setup(0);
    s.vin = {3840, 2160};
    s.vin_cell = {1.0, 1.0};
    s.premain_input = {3840, 2160, 0, 0};
    s.premain = {3840, 2160};
    s.output = {3840, 2160};
    s.eis_output = {3456, 1944};
    s.lens_focal_length = c.focal_um;
    s.modes = EIS_MODES(EIS_SENSOR_GLOBAL_SHUTTER_LINEAR, EIS_FILTER_ACTION);
    s.hor_table_addr = g_hor;
    s.ver_table_addr = g_ver;
    s.flags = static_cast<uint16_t>((exact ? EIS_FLAG_EXACT_GEOMETRY : 0u) |
                                    (c.ldc ? EIS_FLAG_LDC_ENABLE : 0u));
    if (c.lens == lens_t::equisolid) {
        // One entry per degree, well past the image's corner, so the rays a
        // rotation turns outwards stay on the table.
        const int n = static_cast<int>(c.field_deg / 2.0) + 11;
        const model_t m{static_cast<double>(c.focal_um), c.lens, false};
        for (int i = 0; i < n; ++i) g_lut_radius[i] = static_cast<float>(m.radius(i * kDeg));
        s.lens_fov = static_cast<float>(2 * (n - 1));
        s.lut_mode = EIS_LUT_MODE_ON;
        s.lut_radius.table = g_lut_radius;
        s.lut_radius.total = static_cast<uint16_t>(n);
        s.lut_mem_addr = g_lut_memory;
        s.lut_mem_size = sizeof g_lut_memory;
    }
    return s;
}

// The source point of every vertical grid point: its row, and the column of
// the horizontal point on it (both grids have the same columns here), which
// the band computes for the input window.
struct grids_t {
    const eis_context_t &ctx;
    std::vector<std::array<double, 2>> ver_source;  // row after row
};

// The grids of one constant rotation: the vertical grid through the band,
// then a horizontal grid of 17 rows over 90 % of the image through the warp
// vectors.
grids_t run_grids(const camera_case &c, bool exact, const shake_t &s) {
    const eis_setup_t setup = setup_of(c, exact);
    EXPECT_EQ(init_eis(0, &setup), 0);
    eis_context_t &ctx = *channel_context(0);
    constexpr int n = 8;
    for (int i = 0; i < n; ++i) {
        angle_sample_t &a = ctx.angle_samples[i];
        fill_angle_block(a.yaw, s.yaw);
        fill_angle_block(a.pitch, s.pitch);
        fill_angle_block(a.rotate, s.rotate);
        a.row = ctx.vin_area.top + static_cast<float>(i) * ctx.sample_row_span / (n - 1);
    }
    ctx.angle_sample_count = n;
    eis_window_t box{};
    if (c.ldc)
        map_grid_rows(ctx, box, BAND_ALL);
    else
        calc_vcoord(ctx, box, BAND_ALL);
    EXPECT_EQ(ctx.hor_table.col_spacing, ctx.ver_table.col_spacing);
    grids_t out{ctx, {}};
    for (int r = 0; r < ctx.ver_table.rows; ++r)
        for (int col = 0; col < ctx.ver_table.cols; ++col)
            out.ver_source.push_back({ctx.hor_points[r][col].src_x, ctx.ver_points[r][col].src_y});
    ctx.hor_table.rows = 17;
    for (int r = 0; r < 17; ++r)
        ctx.hor_table.row_y[r] =
            0.9f * (ctx.vin_area.top + static_cast<float>(r) * 2160.0f / 16.0f);
    calc_warp_vector(ctx);
    return out;
}

struct measure_t {
    double error = 0.0;
    double displacement = 0.0;
    double ratio() const { return error / displacement; }
};

measure_t measure(const camera_case &c, bool exact, const shake_t &s) {
    const model_t m{static_cast<double>(c.focal_um), c.lens, c.ldc};
    const shake_t still{"still", 0.0, 0.0, 0.0};
    const eis_context_t &ctx = run_grids(c, exact, s).ctx;
    measure_t out;
    for (int r = 0; r < ctx.ver_table.rows; ++r) {
        for (int col = 0; col < ctx.ver_table.cols; ++col) {
            const ver_point_t &p = ctx.ver_points[r][col];
            const double x = ctx.grid_scale_x * p.x;
            const double y = ctx.grid_scale_y * p.y;
            const auto moved = exact_source(m, x, y, s);
            const auto rest = exact_source(m, x, y, still);
            out.displacement =
                std::max(out.displacement, std::hypot(moved[0] - rest[0], moved[1] - rest[1]));
            out.error = std::max(out.error, std::fabs(p.src_y - moved[1]));
        }
    }
    for (int r = 0; r < ctx.hor_table.rows; ++r) {
        for (int col = 0; col < ctx.hor_table.cols; ++col) {
            const hor_point_t &p = ctx.hor_points[r][col];
            const double want = exact_column_at_row(m, ctx.grid_scale_x * p.x, p.row_y, s);
            out.error = std::max(out.error, std::fabs(p.src_x - want));
        }
    }
    return out;
}

const shake_t kShakes[] = {
    {"yaw", 1.0 * kDeg, 0.0, 0.0},
    {"pitch", 0.0, 1.0 * kDeg, 0.0},
    {"roll", 0.0, 0.0, 1.0 * kDeg},
};

class ExactGeometry : public ::testing::TestWithParam<camera_case> {};

TEST_P(ExactGeometry, LeavesAtMostHalfAPercentOfAOneDegreeShake) {
    const camera_case &c = GetParam();
    for (const shake_t &s : kShakes) {
        SCOPED_TRACE(s.axis);
        const measure_t with = measure(c, true, s);
        const measure_t without = measure(c, false, s);
        std::printf(
            "%-28s %-5s error/displacement %.4f (first-order mapping, static error "
            "included: %.4f), %.1f px\n",
            c.name, s.axis, with.ratio(), without.ratio(), with.displacement);
        EXPECT_GT(with.displacement, 20.0);
        EXPECT_LE(with.ratio(), 0.005);
    }
}

// Large shakes on all three axes at once, where the search along a column
// starts furthest from its solution: every point still within 0.05 px (the
// model turns about yaw, then pitch, then the optical axis).
TEST_P(ExactGeometry, StaysWithinAFractionOfAPixelUnderLargeShakesOnEveryAxis) {
    const camera_case &c = GetParam();
    for (const shake_t &s : {shake_t{"all +4", 4.0 * kDeg, 4.0 * kDeg, 4.0 * kDeg},
                             shake_t{"mixed", -5.0 * kDeg, 2.0 * kDeg, -6.0 * kDeg}}) {
        SCOPED_TRACE(s.axis);
        const measure_t m = measure(c, true, s);
        EXPECT_LE(m.error, 0.05) << "displacement " << m.displacement;
    }
}

// Largest distance of the points from their total-least-squares line.
double straightness(const std::vector<std::array<double, 2>> &pts) {
    double mx = 0.0, my = 0.0;
    for (const auto &p : pts) {
        mx += p[0];
        my += p[1];
    }
    mx /= static_cast<double>(pts.size());
    my /= static_cast<double>(pts.size());
    double sxx = 0.0, syy = 0.0, sxy = 0.0;
    for (const auto &p : pts) {
        sxx += (p[0] - mx) * (p[0] - mx);
        syy += (p[1] - my) * (p[1] - my);
        sxy += (p[0] - mx) * (p[1] - my);
    }
    const double angle = 0.5 * std::atan2(2.0 * sxy, sxx - syy);  // direction of the line
    const double nx = -std::sin(angle), ny = std::cos(angle);
    double worst = 0.0;
    for (const auto &p : pts)
        worst = std::max(worst, std::fabs((p[0] - mx) * nx + (p[1] - my) * ny));
    return worst;
}

// With lens correction on, the source points of an output row or column are
// the images of rays in one plane: back through the lens into an ideal
// pinhole view of the source camera they must lie on a line.
class ExactGeometryStraightLines : public ::testing::TestWithParam<camera_case> {};

TEST_P(ExactGeometryStraightLines, KeepWorldLinesStraightAndTheStillImageInPlace) {
    const camera_case &c = GetParam();
    const model_t m{static_cast<double>(c.focal_um), c.lens, c.ldc};
    const auto pinhole = [&](double x, double y) {
        const vec3 d = m.lens_ray(x, y);
        return std::array<double, 2>{m.f * d[0] / d[2], m.f * d[1] / d[2]};
    };
    const shake_t shakes[] = {
        kShakes[0], kShakes[1], kShakes[2], {"all", 0.7 * kDeg, 0.7 * kDeg, 0.7 * kDeg}};
    for (const shake_t &s : shakes) {
        SCOPED_TRACE(s.axis);
        const grids_t g = run_grids(c, true, s);
        const eis_context_t &ctx = g.ctx;
        const int rows = ctx.ver_table.rows;
        const int cols = ctx.ver_table.cols;
        const auto ver_source = [&](int r, int col) {
            const auto &p = g.ver_source[static_cast<size_t>(r * cols + col)];
            return pinhole(p[0], p[1]);
        };
        double worst = 0.0;
        for (int r = 0; r < rows; ++r) {
            std::vector<std::array<double, 2>> line;
            for (int col = 0; col < cols; ++col) line.push_back(ver_source(r, col));
            worst = std::max(worst, straightness(line));
        }
        for (int col = 0; col < cols; ++col) {
            std::vector<std::array<double, 2>> ver_line;
            std::vector<std::array<double, 2>> hor_line;
            for (int r = 0; r < rows; ++r) ver_line.push_back(ver_source(r, col));
            for (int r = 0; r < ctx.hor_table.rows; ++r)
                hor_line.push_back(pinhole(ctx.hor_points[r][col].src_x, ctx.hor_table.row_y[r]));
            worst = std::max({worst, straightness(ver_line), straightness(hor_line)});
        }
        std::printf("%-28s %-5s furthest from straight %.4f px\n", c.name, s.axis, worst);
        EXPECT_LE(worst, 0.5);
    }

    // Still: every source point where the lens puts the output's ray.
    const shake_t still{"still", 0.0, 0.0, 0.0};
    const grids_t g = run_grids(c, true, still);
    const eis_context_t &ctx = g.ctx;
    double worst = 0.0;
    for (int r = 0; r < ctx.ver_table.rows; ++r) {
        for (int col = 0; col < ctx.ver_table.cols; ++col) {
            const ver_point_t &p = ctx.ver_points[r][col];
            const auto want =
                exact_source(m, ctx.grid_scale_x * p.x, ctx.grid_scale_y * p.y, still);
            const auto &got = g.ver_source[static_cast<size_t>(r * ctx.ver_table.cols + col)];
            worst = std::max({worst, std::fabs(got[0] - want[0]), std::fabs(got[1] - want[1])});
        }
    }
    for (int r = 0; r < ctx.hor_table.rows; ++r) {
        for (int col = 0; col < ctx.hor_table.cols; ++col) {
            const hor_point_t &p = ctx.hor_points[r][col];
            const double want = exact_column_at_row(m, ctx.grid_scale_x * p.x, p.row_y, still);
            worst = std::max(worst, std::fabs(p.src_x - want));
        }
    }
    std::printf("%-28s still: largest static error %.4f px\n", c.name, worst);
    EXPECT_LE(worst, 1.0 / 16.0);
}

std::string case_name(const ::testing::TestParamInfo<camera_case> &param) {
    std::string name = param.param.name;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    LensTables, ExactGeometryStraightLines,
    ::testing::Values(camera_case{"equisolid table 120 LDC", 120, 2203, lens_t::equisolid, true},
                      camera_case{"equisolid table 150 LDC", 150, 1809, lens_t::equisolid, true}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Cameras, ExactGeometry,
    ::testing::Values(camera_case{"equidistant 42", 42, 6000, lens_t::equidistant, false},
                      camera_case{"equidistant 90", 90, 2805, lens_t::equidistant, false},
                      camera_case{"equidistant 120", 120, 2104, lens_t::equidistant, false},
                      camera_case{"equidistant 150", 150, 1683, lens_t::equidistant, false},
                      camera_case{"equisolid table 120", 120, 2203, lens_t::equisolid, false},
                      camera_case{"equisolid table 150", 150, 1809, lens_t::equisolid, false},
                      camera_case{"equidistant 42 LDC", 42, 6000, lens_t::equidistant, true},
                      camera_case{"equidistant 120 LDC", 120, 2104, lens_t::equidistant, true},
                      camera_case{"equidistant 150 LDC", 150, 1683, lens_t::equidistant, true},
                      camera_case{"equisolid table 120 LDC", 120, 2203, lens_t::equisolid, true}),
    case_name);

}  // namespace
