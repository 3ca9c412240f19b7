// The band procedure: for every vertical grid point of a band of rows, find
// the source row under the rotation of the sample whose exposure row lies
// closest to it, carry that row over to the paired horizontal point, project
// back to a provisional source column and collect the bounding box.
//
// The two mappings (rectilinear while LDC is on, lens-preserving while it is
// off) differ only in the per-point projection; the loop, the sample matching
// and the box are shared.  Two bands may run at the same time on one context:
// each writes only the points of its own rows and its own area record.
#include "geometry/vcoord_band.h"

#include <algorithm>

#include "common/numeric.h"
#include "geometry/camera_model.h"

namespace eis {
namespace {

// A point further than this from every sample row keeps its previous source
// row: no sample of the frame says anything about it.
constexpr float MATCH_START_DISTANCE = 20000.0f;

struct row_range_t {
    int first;
    int end;  // exclusive
};

row_range_t band_row_range(int rows, int half) {
    const int middle = rows / 2;
    if (half == BAND_TOP) return row_range_t{0, middle};
    if (half == BAND_BOTTOM) return row_range_t{middle, rows};
    return row_range_t{0, rows};
}

// Chooses the sample whose exposure row is closest to the source row it
// yields, stores that source row into src_y and returns the sample's index.
// A later sample wins a tie, so of two equally close samples the one exposed
// later is used.  src_y is left as it was when no sample is close enough.
template <class SourceRow>
int match_sample(const angle_sample_t *samples, const sample_rotation_t *rotations, int count,
                 bool global_shutter, SourceRow source_row, float &src_y) {
    if (global_shutter) {
        // The whole frame is exposed at the first sample's moment.
        src_y = source_row(rotations[0]);
        return 0;
    }
    float best_distance = MATCH_START_DISTANCE;
    int best = 0;
    for (int i = 0; i < count; ++i) {
        const float v = source_row(rotations[i]);
        float d = v - samples[i].row;
        if (!exceeds(d, 0.0f)) d = -d;
        // Written out instead of !exceeds(): a NaN distance must never win.
        if (static_cast<double>(d - best_distance) <= FLOAT_TOLERANCE) {
            best = i;
            best_distance = d;
            src_y = v;
        }
    }
    return best;
}

template <class Mapping>
void run_band(eis_context_t &ctx, eis_window_t &area, int half, const Mapping &mapping) {
    // The point arrays bound every index, whatever the descriptor holds.
    const int rows = std::clamp(ctx.ver_table.rows, 0, GRID_MAX_ROWS);
    const int cols = std::clamp(ctx.ver_table.cols, 0, GRID_MAX_COLS);
    const int count = std::clamp(ctx.angle_sample_count, 0, EIS_MAX_GYRO_SAMPLES);
    const row_range_t band = band_row_range(rows, half);

    // Start inverted, so that the first source point sets every edge and an
    // empty band reports an empty box.
    float top = ctx.vin_area.bottom;
    float bottom = ctx.vin_area.top;
    float left = ctx.vin_area.right;
    float right = ctx.vin_area.left;

    if (band.first < band.end && cols > 0 && count > 0) {
        const bool global_shutter = ctx.sensor_mode == 1;
        const int evaluated = global_shutter ? 1 : count;
        const float f = ctx.focal_length;
        sample_rotation_t rotations[EIS_MAX_GYRO_SAMPLES];
        for (int i = 0; i < evaluated; ++i)
            rotations[i] = rotation_of_sample(ctx.angle_samples[i], f);

        for (int r = band.first; r < band.end; ++r) {
            for (int c = 0; c < cols; ++c) {
                ver_point_t &vp = ctx.ver_points[r][c];
                const auto point =
                    mapping.prepare(ctx.grid_scale_x * vp.x, ctx.grid_scale_y * vp.y);
                const int best = match_sample(
                    ctx.angle_samples, rotations, evaluated, global_shutter,
                    [&](const sample_rotation_t &rot) { return mapping.source_row(point, rot); },
                    vp.src_y);
                const float v = vp.src_y;
                if (is_below(v, top)) top = v;
                if (exceeds(v, bottom)) bottom = v;

                hor_point_t &hp = ctx.hor_points[r][c];
                hp.src_y = v;
                const float h = mapping.source_column(ctx.grid_scale_x * hp.x, v, rotations[best]);
                hp.src_x = h;
                if (is_below(h, left)) left = h;
                if (exceeds(h, right)) right = h;
            }
        }
    }

    area.top = top;
    area.bottom = bottom;
    area.left = left;
    area.right = right;
}

struct grid_point_t {
    float x;
    float y;
};

// Rectilinear output (LDC on): the grid is an ideal pinhole image; the source
// is its rotated, equidistantly distorted image.  Yaw is applied before the
// roll, the distortion before the roll too.
struct rectilinear_mapping_t {
    float f;

    grid_point_t prepare(float x, float y) const { return grid_point_t{x, y}; }

    float source_row(const grid_point_t &p, const sample_rotation_t &rot) const {
        const float y_p = pitch_rotate(p.y, rot);
        const float x_y = yaw_rotate(p.x, rot);
        // The radius uses the column before yaw: the row's distortion is taken
        // along the pitched ray.
        const float g = distort_equidistant(y_p, p.x, f);
        return rot.c * g - rot.s * x_y;
    }

    float source_column(float x_b, float v, const sample_rotation_t &rot) const {
        return inverse_yaw(x_b, rot) / rot.c + rot.t * inverse_pitch(v, rot);
    }
};

// Lens-preserving output (LDC off): the grid describes the lens image itself.
// The point is undistorted, rotated in the rectilinear domain (no yaw on the
// row) and distorted again.
struct lens_preserving_mapping_t {
    lens_model_t lens;

    grid_point_t prepare(float x, float y) const {
        if (!lens.distortion) return grid_point_t{x, y};
        const undistorted_t u = undistort(lens, x, y);
        return grid_point_t{u.a, u.b};
    }

    float source_row(const grid_point_t &p, const sample_rotation_t &rot) const {
        const float y_p = pitch_rotate(p.y, rot);
        const float v = rot.c * y_p - rot.s * p.x;
        if (!lens.distortion) return v;
        const float h_r = p.x * rot.c + y_p * rot.s;
        return distort(lens, v, h_r);
    }

    float source_column(float x_b, float v, const sample_rotation_t &rot) const {
        const float y_u = inverse_pitch(v, rot);
        if (!lens.distortion) return inverse_yaw(x_b, rot) / rot.c + rot.t * y_u;
        const float y_c = (y_u - x_b * rot.s) / rot.c;
        const undistorted_t u = undistort(lens, y_c, x_b);  // a: row, b: column
        const float h_u = (inverse_yaw(u.b, rot) + v * rot.s) / rot.c;
        return distort(lens, h_u, u.a);
    }
};

}  // namespace

void map_grid_rows(eis_context_t &ctx, eis_window_t &area, int half) {
    run_band(ctx, area, half, rectilinear_mapping_t{ctx.focal_length});
}

void calc_vcoord(eis_context_t &ctx, eis_window_t &area, int half) {
    run_band(ctx, area, half, lens_preserving_mapping_t{lens_model_of(ctx)});
}

}  // namespace eis
