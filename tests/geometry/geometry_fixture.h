// A channel context filled by hand for the warp geometry: camera, grids and
// angle samples, without running the channel set-up.
#ifndef EIS_TESTS_GEOMETRY_FIXTURE_H
#define EIS_TESTS_GEOMETRY_FIXTURE_H

#include <cstring>
#include <memory>

#include "channel/context.h"
#include "geometry/camera_model.h"
#include "worker/motion_filters.h"

namespace geometry_test {

constexpr float kFocal = 1500.0f;  // pixels
constexpr float kVinWidth = 1920.0f;
constexpr float kVinHeight = 1080.0f;

struct rotation {
    double yaw;
    double pitch;
    double rotate;
};

// Context of a 1920 x 1080 VIN with the optical centre in the middle, focal
// length 1500 pixels, a 35 mm-class lens (distortion model on), rolling
// shutter, LDC off, no samples and no grid yet.
inline std::unique_ptr<eis::eis_context_t> make_context() {
    auto ctx = std::make_unique<eis::eis_context_t>();
    std::memset(ctx.get(), 0, sizeof(eis::eis_context_t));
    ctx->focal_length = kFocal;
    ctx->efl_um = 3000.0f;
    ctx->opt_center = {kVinWidth / 2, kVinHeight / 2};
    ctx->vin_area = {1920, 1080, -kVinHeight / 2, kVinHeight / 2, -kVinWidth / 2, kVinWidth / 2};
    ctx->grid_scale_x = 1.0f;
    ctx->grid_scale_y = 1.0f;
    ctx->sensor_mode = 0;
    return ctx;
}

// Lays a vertical grid of rows x cols over the output (positions from the
// optical centre) and a horizontal grid with the same rows, and resets the
// points to these positions.  The horizontal grid has the vertical grid's
// columns, as on outputs wider than 496 pixels, or with dense_hor twice their
// density (2 cols - 1 columns at half the spacing), as on narrower ones.
inline void lay_out_grids(eis::eis_context_t &ctx, int rows, int cols, float spacing_x = 64.0f,
                          float spacing_y = 64.0f, bool dense_hor = false) {
    const float left = -spacing_x * static_cast<float>(cols - 1) / 2;
    const float top = -spacing_y * static_cast<float>(rows - 1) / 2;
    const float hor_spacing = dense_hor ? spacing_x / 2 : spacing_x;
    ctx.ver_table.rows = rows;
    ctx.ver_table.cols = cols;
    ctx.ver_table.col_spacing = static_cast<int32_t>(spacing_x);
    ctx.hor_table.cols = dense_hor ? 2 * cols - 1 : cols;
    ctx.hor_table.col_spacing = static_cast<int32_t>(hor_spacing);
    for (int c = 0; c < cols; ++c)
        ctx.ver_table.col_x[c] = left + spacing_x * static_cast<float>(c);
    for (int c = 0; c < ctx.hor_table.cols; ++c)
        ctx.hor_table.col_x[c] = left + hor_spacing * static_cast<float>(c);
    for (int r = 0; r < rows; ++r) ctx.ver_table.row_y[r] = top + spacing_y * static_cast<float>(r);
    for (int r = 0; r < eis::GRID_MAX_ROWS; ++r) {
        for (int c = 0; c < eis::GRID_MAX_COLS; ++c) {
            ctx.ver_points[r][c] = {ctx.ver_table.col_x[c], ctx.ver_table.row_y[r], 0.0f, 0.0f};
            ctx.hor_points[r][c] = {ctx.hor_table.col_x[c], 0.0f, 0.0f, 0.0f};
        }
    }
}

inline void set_sample(eis::eis_context_t &ctx, int i, rotation rot, float row) {
    eis::angle_sample_t &s = ctx.angle_samples[i];
    eis::fill_angle_block(s.yaw, rot.yaw);
    eis::fill_angle_block(s.pitch, rot.pitch);
    eis::fill_angle_block(s.rotate, rot.rotate);
    s.row = row;
}

// n samples spread evenly from the top of the VIN to its bottom, sample i
// with the rotation motion(i).
template <class Motion>
void spread_samples(eis::eis_context_t &ctx, int n, Motion motion) {
    ctx.angle_sample_count = n;
    for (int i = 0; i < n; ++i) {
        const float row =
            ctx.vin_area.top +
            static_cast<float>(i) * (kVinHeight / static_cast<float>(n > 1 ? n - 1 : 1));
        set_sample(ctx, i, motion(i), row);
    }
}

inline void spread_still_samples(eis::eis_context_t &ctx, int n) {
    spread_samples(ctx, n, [](int) { return rotation{0.0, 0.0, 0.0}; });
}

// Marks every point's written fields so that untouched points can be told
// apart afterwards.
inline void poison_points(eis::eis_context_t &ctx) {
    for (auto &row : ctx.ver_points)
        for (auto &p : row) p.src_y = NAN;
    for (auto &row : ctx.hor_points)
        for (auto &p : row) p.src_y = p.src_x = p.row_y = NAN;
}

}  // namespace geometry_test

#endif
