// Source columns of the horizontal grid.
//
// The rows of the horizontal table are sensor rows of the frame's input
// window, so the rotation that applies to a row is known from its exposure
// time: it is interpolated between the two angle samples whose rows enclose
// it.  Rows are visited in increasing position and the search for the
// enclosing pair resumes where the previous row found it, which keeps the
// whole pass linear in rows plus samples.
#include "geometry/warp_vector.h"

#include <algorithm>
#include <cmath>

#include "common/numeric.h"
#include "geometry/camera_model.h"
#include "geometry/exact_geometry.h"

namespace eis {
namespace {

// Interpolates one axis between two samples, in single precision.
float interpolate_angle(double a0, double a1, float d, float span) {
    const float lo = static_cast<float>(a0);
    const float hi = static_cast<float>(a1);
    return lo + ((hi - lo) * d) / span;
}

// Finds the pair of samples (j, j + 1) whose rows enclose y, starting at
// pair `start`.  Returns -1 when no pair from there on encloses it.
int find_interval(const angle_sample_t *samples, int count, int start, float y) {
    for (int j = start; j <= count - 2; ++j) {
        if (!is_below(y, samples[j].row) && !exceeds(y, samples[j + 1].row)) return j;
    }
    return -1;
}

// Source column of one horizontal grid point at sensor row y and output
// column x (VIN pixels), under the row's rotation.
struct column_mapping_t {
    lens_model_t lens;
    bool ldc;

    float source_column(float x, float y, const sample_rotation_t &rot) const {
        if (ldc) {
            // Rectilinear output: the source is the equidistant image of the
            // rotated pinhole ray; the look-up tables do not apply.
            const float y_u = inverse_pitch(y, rot);
            const float a = (y_u - rot.s * x) / rot.c;
            const float b = (inverse_yaw(x, rot) + y * rot.s) / rot.c;
            return distort_equidistant(b, a, lens.f);
        }
        if (!lens.distortion) return (inverse_yaw(x, rot) + y * rot.s) / rot.c;
        // Lens-preserving output: undistort, rotate, distort again.
        const float y_u = inverse_pitch(y, rot);
        const float y_c = (y_u - rot.s * x) / rot.c;
        const undistorted_t u = undistort(lens, y_c, x);  // a: row, b: column
        const float b = (inverse_yaw(u.b, rot) + rot.s * (u.m * y)) / rot.c;
        return distort(lens, b, u.a);
    }
};

}  // namespace

void calc_warp_vector(eis_context_t &ctx) {
    // The point arrays and row_y bound every index, whatever the descriptor
    // holds.
    const int rows = std::clamp(ctx.hor_table.rows, 0, GRID_MAX_ROWS);
    const int cols = std::clamp(ctx.hor_table.cols, 0, GRID_MAX_COLS);
    const int count = std::clamp(ctx.angle_sample_count, 0, EIS_MAX_GYRO_SAMPLES);
    // Two samples are needed to interpolate; a single one says nothing about
    // how the rotation develops over the frame.
    if (rows == 0 || count < 2) return;

    const float f = ctx.focal_length;
    const bool global_shutter = ctx.sensor_mode == 1;
    const bool ldc = ldc_enabled(ctx);
    const column_mapping_t mapping{lens_model_of(ctx), ldc};
    // The exact geometry inverts the exact vertical mapping along each row.
    const bool exact = ctx.exact_geometry;
    exact_camera_t camera{};
    if (exact) {
        const exact_lens_t lens = exact_lens_of(ctx);
        camera = exact_camera_t{ldc ? rectilinear_lens(f) : lens, lens};
    }
    const angle_sample_t *samples = ctx.angle_samples;

    exact_camera_t::column_search_t search[GRID_MAX_COLS] = {};

    int k = 1;  // the search for the next row starts at pair (k - 1, k)
    for (int r = 0; r < rows; ++r) {
        const float y = ctx.hor_table.row_y[r];
        sample_rotation_t rot;
        if (global_shutter) {
            const angle_sample_t &first = samples[0];
            rot = make_rotation(f, first.pitch.tan_a, first.yaw.tan_a, first.rotate.sin_a,
                                first.rotate.cos_a, 0.0f);
            if (exact) set_exact_rotation(rot, first);
        } else {
            const int j = find_interval(samples, count, k - 1, y);
            if (j < 0) continue;  // outside the exposure: the row keeps its old values
            const angle_sample_t &s0 = samples[j];
            const angle_sample_t &s1 = samples[j + 1];
            const float d = y - s0.row;
            const float span = s1.row - s0.row;
            const float rotate = interpolate_angle(s0.rotate.angle, s1.rotate.angle, d, span);
            const float yaw = interpolate_angle(s0.yaw.angle, s1.yaw.angle, d, span);
            const float pitch = interpolate_angle(s0.pitch.angle, s1.pitch.angle, d, span);
            rot = make_rotation(f, std::tan(pitch), std::tan(yaw), std::sin(rotate),
                                std::cos(rotate), 0.0f);
            if (exact)
                set_exact_rotation(rot, std::sin(yaw), std::cos(yaw), std::sin(pitch),
                                   std::cos(pitch), rot.s, rot.c);
            // Resume one pair back: a next row at the same position as this
            // one, or slightly above it, still finds its pair.
            k = std::max(j, 1);
        }

        for (int c = 0; c < cols; ++c) {
            hor_point_t &p = ctx.hor_points[r][c];
            const float x = ctx.grid_scale_x * p.x;
            p.src_x = exact ? camera.column_at_row(x, y, rot, search[c])
                            : mapping.source_column(x, y, rot);
            p.row_y = y;
        }
    }
}

}  // namespace eis
