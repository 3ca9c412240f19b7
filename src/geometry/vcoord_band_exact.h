// The band procedure with the exact mapping (EIS_FLAG_EXACT_GEOMETRY): each
// vertical grid point's ray, through the output's lens, turned by a sample's
// 3-D rotation and projected through the channel's lens.  The loop, the box
// and the rule that picks a point's sample are those of the other mappings
// (vcoord_band_impl.h); the reference scans every sample, the fast path uses
// the pruned matcher with the bound derived for this mapping in
// vcoord_band_exact.cpp.
#ifndef EIS_GEOMETRY_VCOORD_BAND_EXACT_H
#define EIS_GEOMETRY_VCOORD_BAND_EXACT_H

#include "geometry/exact_geometry.h"
#include "geometry/vcoord_band_fast.h"
#include "geometry/vcoord_band_impl.h"

namespace eis {
namespace band_impl {

struct exact_mapping_t {
    exact_camera_t camera;

    // A grid point becomes the pinhole point of its output ray, once per
    // point rather than once per sample.
    grid_point_t prepare(float x, float y) const {
        const image_point_t p = back_project(camera.output, x, y);
        return grid_point_t{p.x, p.y};
    }

    float source_row(const grid_point_t &p, const sample_rotation_t &rot) const {
        return rotate_and_project(camera.source, image_point_t{p.x, p.y}, rot).y;
    }

    // The column comes from the same ray under the chosen sample, not from
    // the source row.
    float source_column(const grid_point_t &p, const sample_rotation_t &rot) const {
        return rotate_and_project(camera.source, image_point_t{p.x, p.y}, rot).x;
    }
};

inline sample_rotation_t rotation_for(const exact_mapping_t &, const angle_sample_t &a, float f) {
    sample_rotation_t rot = rotation_of_sample(a, f);
    set_exact_rotation(rot, a);
    return rot;
}

inline float column_for(const exact_mapping_t &mapping, const grid_point_t &p, float, float,
                        const sample_rotation_t &rot) {
    return mapping.source_column(p, rot);
}

// The exact camera of a channel: the channel's lens both ways, or a
// rectilinear output while LDC is on.
inline exact_mapping_t exact_mapping_of(const eis_context_t &ctx, bool rectilinear_output) {
    const exact_lens_t lens = exact_lens_of(ctx);
    return exact_mapping_t{
        exact_camera_t{rectilinear_output ? rectilinear_lens(ctx.focal_length) : lens, lens}};
}

// The fast matcher's bound for this mapping (vcoord_band_exact.cpp).  In
// the mapping's own namespace, where the matcher's calls find them.
bool step_bounds(const exact_mapping_t &m, const band_fast::frame_extent_t &e,
                 const frame_samples_t &frame, double *step, double &magnitude, double &extra);
inline float focal_of(const exact_mapping_t &m) { return m.camera.source.f; }
// What the fast matcher's work costs against the full scan's with this
// mapping.  The plain mapping's figures: they assume the cheapest evaluation,
// so the matcher hands its points to the full scan rather too early than too
// late.
inline band_fast::work_weights_t work_weights_of(const exact_mapping_t &) {
    return band_fast::PLAIN_WEIGHTS;
}

}  // namespace band_impl

// The exact band on either path; rectilinear_output while LDC is on.
void calc_vcoord_exact_ref(eis_context_t &ctx, eis_window_t &area, int half,
                           bool rectilinear_output);
void calc_vcoord_exact_fast(eis_context_t &ctx, eis_window_t &area, int half,
                            bool rectilinear_output);

}  // namespace eis

#endif  // EIS_GEOMETRY_VCOORD_BAND_EXACT_H
