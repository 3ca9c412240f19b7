// The exact band's two paths and the bound that lets the fast one skip
// samples.
//
// The fast matcher (vcoord_band_fast.h) needs, for each pair of consecutive
// samples, a bound step[i] on how far the source row of any point of the band
// can move between sample i and i + 1; it then evaluates every sample that
// the running sum of the steps cannot place beyond the closest one found, and
// replays the reference's rule over them, ties included.  For the exact
// mapping the bound is built in two parts.
//
// The ray.  A point's source ray is M_i d, d its output ray.  M is a product
// of three rotations about fixed axes, each of which turns any ray by at most
// its angle; so M_i d and M_(i+1) d lie at most
//     alpha_i = |d yaw| + |d pitch| + |d rotate|
// apart on the unit sphere (the triangle inequality through the two
// intermediate products, the rotations being isometries).  Likewise every
// source ray lies within theta_max = theta_d + max over the frame of
// |yaw| + |pitch| + |rotate| of the optical axis, theta_d the largest field
// angle of the band's output rays.  That cap (below 90 degrees) contains the
// great-circle arc between any two of the rays.
//
// The lens.  A ray at field angle theta and azimuth phi is imaged at
// rho(theta) (cos phi, sin phi).  Moving it by an angle da on the sphere,
// d theta^2 + sin^2 theta d phi^2 = da^2, moves the image by at most
// max(rho'(theta), rho(theta) / sin theta) da.  Over the cap that is at most
//     equidistant  f theta_max / sin theta_max
//     table        s theta_max / sin theta_max, s the steepest segment
//                  (rho <= s theta for a table through the origin)
//     rectilinear  f / cos^2 theta_max
// The source row is one component of the image, so step[i] = K alpha_i, K the
// lens's figure.  A table that does not start at the origin adds twice its
// first radius, once per evaluated row; one that the cap leaves, or a cap at
// the largest field angle (where rays are clamped), has no bound, and the
// band scans every sample as the reference does.
//
// The evaluations themselves call the same functions as the reference, so
// the fast path's rows, columns and boxes are the reference's bit for bit.
#include "geometry/vcoord_band_exact.h"

#include <algorithm>
#include <cmath>

namespace eis {
namespace band_impl {

namespace {

// Largest image distance per radian of ray movement over the cap of
// theta_max, and the radius at theta_max.
bool lens_lipschitz(const exact_lens_t &lens, double theta_max, double &k, double &radius,
                    double &extra) {
    extra = 0.0;
    const double f = lens.f;
    const double stretch = theta_max > 1e-9 ? theta_max / std::sin(theta_max) : 1.0;
    switch (lens.kind) {
        case exact_lens_t::kind_t::equidistant:
            k = f * stretch;
            radius = f * theta_max;
            return true;
        case exact_lens_t::kind_t::rectilinear: {
            const double c = std::cos(theta_max);
            k = f / (c * c);
            radius = f * std::tan(theta_max);
            return true;
        }
        case exact_lens_t::kind_t::table: break;
    }
    const float *r = lens.radius;
    if (!(std::fabs(r[0]) <= 1e-3f)) return false;
    double slope = lens.last_slope;  // kept past the last entry
    for (int i = 0; i + 1 < lens.n; ++i)
        slope = std::max(slope, std::fabs(static_cast<double>(r[i + 1]) - r[i]) / lens.step);
    if (!std::isfinite(slope)) return false;
    k = slope * stretch;
    radius = std::fabs(static_cast<double>(r[0])) + slope * theta_max;
    extra = 2.0 * std::fabs(static_cast<double>(r[0]));
    return true;
}

double angle_of(const angle_block_t &b) {
    // The rotation is built from the single-precision angle.
    return static_cast<double>(static_cast<float>(b.angle));
}

}  // namespace

bool step_bounds(const exact_mapping_t &m, const band_fast::frame_extent_t &e,
                 const frame_samples_t &fr, double *step, double &magnitude, double &extra) {
    const double f = m.camera.source.f;
    const double theta_d = std::atan(std::sqrt(e.x * e.x + e.y * e.y) / f);
    double turn = 0.0;
    for (int i = 0; i < fr.count; ++i) {
        const angle_sample_t &a = fr.samples[i];
        turn = std::max(turn, std::fabs(angle_of(a.yaw)) + std::fabs(angle_of(a.pitch)) +
                                  std::fabs(angle_of(a.rotate)));
    }
    const double theta_max = theta_d + turn;
    // Clamped rays and non-finite angles have no bound.
    if (!(theta_max < static_cast<double>(EXACT_MAX_FIELD_ANGLE) - 1e-3)) return false;
    double k;
    double radius;
    if (!lens_lipschitz(m.camera.source, theta_max, k, radius, extra)) return false;
    for (int i = 0; i + 1 < fr.count; ++i) {
        const angle_sample_t &a = fr.samples[i];
        const angle_sample_t &b = fr.samples[i + 1];
        const double alpha = std::fabs(angle_of(b.yaw) - angle_of(a.yaw)) +
                             std::fabs(angle_of(b.pitch) - angle_of(a.pitch)) +
                             std::fabs(angle_of(b.rotate) - angle_of(a.rotate));
        step[i] = k * alpha;
    }
    // The pinhole points of the rays enter the sums of the rotation; their
    // size sets the rounding as much as the image radius does.
    magnitude = radius + std::sqrt(e.x * e.x + e.y * e.y) + f;
    return true;
}

}  // namespace band_impl

namespace {

const auto full_scan = [](const band_impl::frame_samples_t &frame, const auto &,
                          const band_impl::band_extent_t &,
                          band_scratch_t &) { return band_impl::full_scan_t{frame}; };

const auto pruned = [](const band_impl::frame_samples_t &frame,
                       const band_impl::exact_mapping_t &mapping,
                       const band_impl::band_extent_t &extent, band_scratch_t &scratch) {
    band_fast::pruned_match_t m;
    m.begin(frame, mapping, extent, scratch);
    return m;
};

}  // namespace

void calc_vcoord_exact_ref(eis_context_t &ctx, eis_window_t &area, int half,
                           bool rectilinear_output) {
    band_impl::run_band(ctx, area, half, band_impl::exact_mapping_of(ctx, rectilinear_output),
                        full_scan);
}

void calc_vcoord_exact_fast(eis_context_t &ctx, eis_window_t &area, int half,
                            bool rectilinear_output) {
    band_impl::run_band(ctx, area, half, band_impl::exact_mapping_of(ctx, rectilinear_output),
                        pruned);
}

}  // namespace eis
