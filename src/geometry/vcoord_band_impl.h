// The band procedure shared by the reference and the fast sample matching.
//
// For every vertical grid point of a band of rows: find the source row under
// the rotation of the sample whose exposure row lies closest to it, carry that
// row over to the paired horizontal point, project back to a provisional
// source column and collect the bounding box.
//
// The two mappings (rectilinear while LDC is on, lens-preserving while it is
// off) differ only in the per-point projection; the loop, the box and the
// order of the matching are shared.  How the closest sample is found is the
// matcher's business: the reference evaluates every sample, the fast matcher
// only those that can win (vcoord_band_fast.cpp).  Both return the same sample
// and the same source row, so the band's results do not depend on the path.
//
// Two bands may run at the same time on one context: each writes only the
// points of its own rows, its own area record and its own scratch slot.  The
// working arrays are the context's (band_scratch_t), not the stack's.
#ifndef EIS_GEOMETRY_VCOORD_BAND_IMPL_H
#define EIS_GEOMETRY_VCOORD_BAND_IMPL_H

#include <algorithm>

#include "channel/context.h"
#include "common/numeric.h"
#include "geometry/camera_model.h"
#include "geometry/vcoord_band.h"

namespace eis {
namespace band_impl {

// A point further than this from every sample row keeps its previous source
// row: no sample of the frame says anything about it.
constexpr float MATCH_START_DISTANCE = 20000.0f;

struct row_range_t {
    int first;
    int end;  // exclusive
};

inline row_range_t band_row_range(int rows, int half) {
    const int middle = rows / 2;
    if (half == BAND_TOP) return row_range_t{0, middle};
    if (half == BAND_BOTTOM) return row_range_t{middle, rows};
    return row_range_t{0, rows};
}

using grid_point_t = point_f32_t;

// The distance by which samples are compared: |v - row|, except that a
// positive difference within the tolerance counts as its negative, so it wins
// over an exact zero of an earlier sample.
inline float match_distance(float v, float row) {
    const float d = v - row;
    return exceeds(d, 0.0f) ? d : -d;
}

// Whether a sample at distance d takes over from the best one so far.  Within
// the tolerance the later sample wins, so of two equally close samples the
// one exposed later is used.  Written out instead of !exceeds(): a NaN
// distance must never win.
inline bool takes_over(float d, float best_distance) {
    return static_cast<double>(d - best_distance) <= FLOAT_TOLERANCE;
}

// The samples of one frame as the matchers see them.
struct frame_samples_t {
    const angle_sample_t *samples;
    const sample_rotation_t *rotations;
    int count;  // samples to consider: 1 with a global shutter
    bool global_shutter;
};

// Reference matching: every sample is evaluated, from the first to the last.
struct full_scan_t {
    frame_samples_t frame;

    // Chooses the sample whose exposure row is closest to the source row it
    // yields, stores that source row into src_y and returns the sample's
    // index.  src_y is left as it was when no sample is close enough.
    template <class SourceRow>
    int match(SourceRow source_row, float &src_y) const {
        if (frame.global_shutter) {
            // The whole frame is exposed at the first sample's moment.
            src_y = source_row(frame.rotations[0]);
            return 0;
        }
        float best_distance = MATCH_START_DISTANCE;
        int best = 0;
        for (int i = 0; i < frame.count; ++i) {
            const float v = source_row(frame.rotations[i]);
            const float d = match_distance(v, frame.samples[i].row);
            if (takes_over(d, best_distance)) {
                best = i;
                best_distance = d;
                src_y = v;
            }
        }
        return best;
    }
};

// The extent of a band's prepared points, which the fast matcher needs
// before it matches the first point.
struct band_extent_t {
    float max_abs_x;
    float max_abs_y;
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

// How a mapping wants the rotations of the frame and the source column of a
// point.  The mappings above need only the tangent and sine factors and find
// the column from the source row; the exact mapping (vcoord_band_exact.h)
// overloads both to use its 3-D rotation and the point's own ray.
template <class Mapping>
sample_rotation_t rotation_for(const Mapping &, const angle_sample_t &a, float f) {
    return rotation_of_sample(a, f);
}
template <class Mapping>
float column_for(const Mapping &mapping, const grid_point_t &, float x_b, float v,
                 const sample_rotation_t &rot) {
    return mapping.source_column(x_b, v, rot);
}

// The running bounding box, started inverted so that the first source point
// sets every edge and an empty band reports an empty box.
struct box_t {
    float top;
    float bottom;
    float left;
    float right;

    explicit box_t(const eis_window_t &vin)
        : top(vin.bottom), bottom(vin.top), left(vin.right), right(vin.left) {}
    void add_row(float v) {
        if (is_below(v, top)) top = v;
        if (exceeds(v, bottom)) bottom = v;
    }
    void add_column(float h) {
        if (is_below(h, left)) left = h;
        if (exceeds(h, right)) right = h;
    }
    void store(eis_window_t &area) const {
        area.top = top;
        area.bottom = bottom;
        area.left = left;
        area.right = right;
    }
};

// Runs the band with the given mapping; make_matcher(frame, mapping, extent,
// scratch) builds the matcher once the band's points are prepared.
template <class Mapping, class MakeMatcher>
void run_band(eis_context_t &ctx, eis_window_t &area, int half, const Mapping &mapping,
              MakeMatcher make_matcher) {
    // The scratch arrays, sized to a valid layout, bound every index whatever
    // the descriptors hold.
    const int rows = std::clamp(ctx.ver_table.rows, 0, GRID_VALID_POINTS);
    const int cols = std::clamp(ctx.ver_table.cols, 0, GRID_VALID_POINTS);
    const int hor_cols = std::clamp(ctx.hor_table.cols, 0, GRID_VALID_POINTS);
    const int count = std::clamp(ctx.angle_sample_count, 0, EIS_MAX_GYRO_SAMPLES);
    const row_range_t band = band_row_range(rows, half);
    box_t box(ctx.vin_area);

    if (band.first < band.end && cols > 0 && count > 0) {
        const bool global_shutter = ctx.sensor_mode == 1;
        const int evaluated = global_shutter ? 1 : count;
        const float f = ctx.focal_length;
        band_scratch_t &scratch =
            ctx.band_scratch[half == BAND_BOTTOM ? BAND_SLOT_BOTTOM : BAND_SLOT_TOP];
        sample_rotation_t *const rotations = scratch.rotations;
        for (int i = 0; i < evaluated; ++i)
            rotations[i] = rotation_for(mapping, ctx.angle_samples[i], f);

        // Where both grids have the same column spacing (outputs wider than
        // 496 pixels) a horizontal point lies exactly on its vertical partner
        // and takes over its source row.  Narrower outputs have horizontal
        // columns at half the vertical spacing, twice as many: each
        // horizontal point is then mapped at its own column on the vertical
        // row, so that the box covers every column the horizontal table will
        // read, not only the left half.
        const bool paired = ctx.hor_table.col_spacing == ctx.ver_table.col_spacing;
        const int own_cols = paired ? 0 : hor_cols;

        // Horizontal points are prepared at their own column (see own_cols).
        grid_point_t(&ver_prepared)[GRID_VALID_POINTS][GRID_VALID_POINTS] = ctx.band_ver_prepared;
        grid_point_t(&hor_prepared)[GRID_VALID_POINTS][GRID_VALID_POINTS] = ctx.band_hor_prepared;
        band_extent_t extent{0.0f, 0.0f};
        const auto prepare = [&](float x, float y) {
            const grid_point_t p = mapping.prepare(ctx.grid_scale_x * x, ctx.grid_scale_y * y);
            extent.max_abs_x = std::max(extent.max_abs_x, std::fabs(p.x));
            extent.max_abs_y = std::max(extent.max_abs_y, std::fabs(p.y));
            return p;
        };
        for (int r = band.first; r < band.end; ++r) {
            for (int c = 0; c < cols; ++c)
                ver_prepared[r][c] = prepare(ctx.ver_points[r][c].x, ctx.ver_points[r][c].y);
            for (int c = 0; c < own_cols; ++c)
                hor_prepared[r][c] = prepare(ctx.hor_points[r][c].x, ctx.ver_points[r][0].y);
        }

        const frame_samples_t frame{ctx.angle_samples, rotations, evaluated, global_shutter};
        auto matcher = make_matcher(frame, mapping, extent, scratch);
        const auto map_point = [&](const grid_point_t &p, float &src_y) {
            return matcher.match(
                [&](const sample_rotation_t &rot) { return mapping.source_row(p, rot); }, src_y);
        };
        const auto map_column = [&](hor_point_t &hp, const grid_point_t &p, float v, int best) {
            hp.src_y = v;
            const float h = column_for(mapping, p, ctx.grid_scale_x * hp.x, v, rotations[best]);
            hp.src_x = h;
            box.add_column(h);
        };

        for (int r = band.first; r < band.end; ++r) {
            for (int c = 0; c < cols; ++c) {
                ver_point_t &vp = ctx.ver_points[r][c];
                const int best = map_point(ver_prepared[r][c], vp.src_y);
                box.add_row(vp.src_y);
                if (paired) map_column(ctx.hor_points[r][c], ver_prepared[r][c], vp.src_y, best);
            }
            for (int c = 0; c < own_cols; ++c) {
                hor_point_t &hp = ctx.hor_points[r][c];
                float v = hp.src_y;
                const int best = map_point(hor_prepared[r][c], v);
                box.add_row(v);
                map_column(hp, hor_prepared[r][c], v, best);
            }
        }
    }
    box.store(area);
}

}  // namespace band_impl
}  // namespace eis

#endif  // EIS_GEOMETRY_VCOORD_BAND_IMPL_H
