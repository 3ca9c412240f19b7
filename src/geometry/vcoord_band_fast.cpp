// Fast sample matching for the band procedure.
//
// The reference evaluates the mapping under every sample of the frame for
// every grid point.  Most of those samples cannot win: the exposure rows grow
// steadily with the sample index, while a point's source row moves only as
// fast as the rotation changes.  This matcher evaluates the samples near the
// point's exposure row and skips the others only when a bound proves that they
// cannot be chosen, so it returns the reference's sample and source row, ties
// included.
//
// The bound.  For each pair of consecutive samples, step[i] bounds how far any
// point of the band can move between sample i and i + 1: the mapping's
// derivatives with respect to the rotation's parameters, bounded over the
// band's extent and the frame's range of parameters, times the change of each
// parameter.  With P the running sum of the steps, the source row under
// sample S lies within |P[S] - P[a]| (plus a rounding allowance) of the one
// computed under any sample a, so its distance to S's exposure row has a lower
// bound that needs no evaluation.  The smallest row - P of all later samples
// (the largest of all earlier ones) dismisses the rest of a scan at once.
//
// Why the bound suffices, ties included.  The reference takes a sample when
// its distance is at most the best one so far plus 1e-6.  The first sample at
// the smallest distance m is always taken, and after it the best can creep up
// by at most 1e-6 per taken sample, less than 3e-4 over a whole frame.  So a
// sample whose distance exceeds m by more than that is never taken, and
// skipping it changes nothing.  The matcher evaluates every sample that the
// bound does not place beyond m + MATCH_MARGIN (m being the smallest distance
// evaluated so far, which only decreases), then replays the reference's rule
// over the evaluated samples in index order, from the first at distance m.
//
// The exact evaluations call the same mapping functions as the reference, so
// every source row and column is bit for bit the reference's.  Where the bound
// cannot be formed (non-finite rotations, a rotation close to a pole of the
// pitch or yaw formula, a lens table that is not an increasing curve through
// the origin or that the frame's rays would leave) the band falls back to the
// full scan.
#include "geometry/vcoord_band_fast.h"

#include <algorithm>
#include <cmath>

#include "geometry/vcoord_band.h"

namespace eis {
namespace band_fast {
namespace {

// Beyond this the pitch or yaw formula comes too close to its pole for the
// derivative bounds to mean much.
constexpr double MAX_POLE_PRODUCT = 0.5;

struct param_steps_t {
    double f_tp, tp_f, f_ty, ty_f, s, c;
};

param_steps_t steps_between(const sample_rotation_t &a, const sample_rotation_t &b) {
    const auto d = [](float u, float v) { return std::fabs(static_cast<double>(v) - u); };
    return param_steps_t{d(a.f_tp, b.f_tp), d(a.tp_f, b.tp_f), d(a.f_ty, b.f_ty),
                         d(a.ty_f, b.ty_f), d(a.s, b.s),       d(a.c, b.c)};
}

// Bounds of the pitch rotation P(y) = (y + f_tp) / (1 - y tp_f) over the band:
// its magnitude and its change per unit change of each factor.
struct rotation_bounds_t {
    double value;
    double per_f;  // d/d(f_tp)
    double per_t;  // d/d(tp_f)
};

// The yaw rotation (x - f_ty) / (x ty_f + 1) has the same form and bounds with
// the signs turned, so one helper serves both.
bool tangent_addition_bounds(double extent, double f_t, double t_f, rotation_bounds_t &out) {
    const double pole = extent * t_f;
    if (!(pole < MAX_POLE_PRODUCT)) return false;
    const double den = 1.0 - pole;
    out.value = (extent + f_t) / den;
    out.per_f = 1.0 / den;
    out.per_t = extent * (extent + f_t) / (den * den);
    return true;
}

// Largest stretch of the channel's lens distortion (the norm of its
// derivative), or false when the table does not describe a curve through the
// origin that the bound can rely on over the rays up to max_angle.
//
// extra receives what the table's look-up adds to that on top of a smooth
// curve: the radius it gives at the origin (taken with either sign) and the
// rounding of its segment boundaries, each crossing of which may add a jump.
bool lens_stretch(const lens_model_t &lens, double max_angle, double &stretch, double &extra) {
    extra = 0.0;
    if (!lens.distortion) {
        stretch = 1.0;
        return true;
    }
    if (lens.lut == nullptr) {
        // Equidistant: radial gain 1 / (1 + r^2 / f^2) and tangential gain
        // atan(r / f) f / r, both at most 1.
        stretch = 1.0;
        return true;
    }
    const lens_lut_t &lut = *lens.lut;
    const float *radius = lut.lut_radius.table;
    const double *angle = lut.lut_radius_angle;
    const int n = lut.lut_radius.total;
    if (radius == nullptr || angle == nullptr || n < 2) return false;
    if (!(std::fabs(radius[0]) <= 1e-3f)) return false;
    // The look-up takes its segment from the angle divided by the step, its
    // position within the segment from the stored knot angles: the two must
    // agree for the curve to be continuous.
    const double step = static_cast<double>(lut.lut_step) * PI_F_AS_DOUBLE / 180.0;
    double slope = 0.0;
    for (int k = 0; k + 1 < n; ++k) {
        const double a0 = angle[k];
        const double a1 = angle[k + 1];
        if (!(std::fabs(a0 - k * step) <= 1e-6 * (1.0 + a0))) return false;
        if (!(a1 > a0)) return false;
        slope =
            std::max(slope, std::fabs(static_cast<double>(radius[k + 1]) - radius[k]) / (a1 - a0));
    }
    // Past the last knot the table grows in whole-pixel steps.
    if (!(max_angle < angle[n - 1] - 1e-6)) return false;
    if (!std::isfinite(slope)) return false;
    stretch = slope / static_cast<double>(lens.f);
    extra = 2.0 * std::fabs(static_cast<double>(radius[0])) +
            slope * (2e-6 + n * 4e-6 * (1.0 + max_angle));
    return true;
}

}  // namespace

// Step bounds of the rectilinear mapping v = c g(P(y), x) - s Y(x), where g
// is the equidistant distortion (a contraction: |dg/dP| <= 1).
bool step_bounds(const rectilinear_mapping_t &, const frame_extent_t &e, const frame_samples_t &fr,
                 double *step, double &magnitude, double &extra) {
    extra = 0.0;
    rotation_bounds_t pitch;
    rotation_bounds_t yaw;
    if (!tangent_addition_bounds(e.y, e.f_tp, e.tp_f, pitch)) return false;
    if (!tangent_addition_bounds(e.x, e.f_ty, e.ty_f, yaw)) return false;
    for (int i = 0; i + 1 < fr.count; ++i) {
        const param_steps_t d = steps_between(fr.rotations[i], fr.rotations[i + 1]);
        const double dp = pitch.per_f * d.f_tp + pitch.per_t * d.tp_f;
        const double dy = yaw.per_f * d.f_ty + yaw.per_t * d.ty_f;
        step[i] = d.c * pitch.value + e.c * dp + d.s * yaw.value + e.s * dy;
    }
    magnitude = pitch.value + yaw.value;
    return true;
}

// Step bounds of the lens-preserving mapping: v0 = c P(y) - s x and
// h = c x + s P(y), then the lens distortion of (v0, h).
bool step_bounds(const lens_preserving_mapping_t &m, const frame_extent_t &e,
                 const frame_samples_t &fr, double *step, double &magnitude, double &extra) {
    rotation_bounds_t pitch;
    if (!tangent_addition_bounds(e.y, e.f_tp, e.tp_f, pitch)) return false;
    const double v0 = e.c * pitch.value + e.s * e.x;
    const double h = e.c * e.x + e.s * pitch.value;
    const double max_angle = std::atan(std::sqrt(v0 * v0 + h * h) / static_cast<double>(m.lens.f));
    double stretch;
    if (!lens_stretch(m.lens, max_angle, stretch, extra)) return false;
    for (int i = 0; i + 1 < fr.count; ++i) {
        const param_steps_t d = steps_between(fr.rotations[i], fr.rotations[i + 1]);
        const double dp = pitch.per_f * d.f_tp + pitch.per_t * d.tp_f;
        const double dv0 = d.c * pitch.value + e.c * dp + d.s * e.x;
        if (!m.lens.distortion) {
            step[i] = dv0;
            continue;
        }
        const double dh = d.c * e.x + d.s * pitch.value + e.s * dp;
        step[i] = stretch * (dv0 + dh);
    }
    magnitude = (v0 + h) * std::max(1.0, stretch);
    return true;
}

namespace {

template <class Mapping>
auto pruned_matcher() {
    return [](const frame_samples_t &frame, const Mapping &mapping, const band_extent_t &extent,
              band_scratch_t &scratch) {
        pruned_match_t m;
        m.begin(frame, mapping, extent, scratch);
        return m;
    };
}

}  // namespace

}  // namespace band_fast

void map_grid_rows_fast(eis_context_t &ctx, eis_window_t &area, int half) {
    band_impl::run_band(ctx, area, half, band_impl::rectilinear_mapping_t{ctx.focal_length},
                        band_fast::pruned_matcher<band_impl::rectilinear_mapping_t>());
}

void calc_vcoord_fast(eis_context_t &ctx, eis_window_t &area, int half) {
    band_impl::run_band(ctx, area, half, band_impl::lens_preserving_mapping_t{lens_model_of(ctx)},
                        band_fast::pruned_matcher<band_impl::lens_preserving_mapping_t>());
}

}  // namespace eis
