/*
 * Works out the best figures any view inside the crop's room can be expected to reach, to set
 * beside those of a real run. The camera's attitude at each frame goes to the path solver, which
 * returns a correction per frame; the corrected view is turned into synthetic probes and put
 * through the same measurements as the stabilised output. This is done for two paths that differ
 * in one solver setting, and the lower value of each figure is kept.
 */
#include "room_bound.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "figures.h"
#include "shake_band.h"
#include "view_path_solver.h"

namespace eis_sim {

namespace {

// Angles times focal length, not the pinhole tangent, so equal turns count equally far off axis:
// at focal 1000 a ray 45 degrees aside gives 785 pixels, where the tangent would give 1000.
std::array<double, 2> direction_pixels(const Vec3 &d, double focal_out) {
    return {std::atan2(d[0], d[2]) * focal_out, std::atan2(d[1], std::hypot(d[0], d[2])) * focal_out};
}

// The probes of the measurement (metrics.h), shown by a perfect warp whose
// view has the given attitude in every frame.
ProbeSeries perfect_warp_probes(const std::vector<Quat> &view, const Camera &camera, const Scenario &s) {
    const ProbeGrid grid;
    ProbeSeries out;
    out.frames = static_cast<int>(view.size());
    out.cols = grid.cols;
    out.rows = grid.rows;
    out.probes = grid.cols * grid.rows;
    out.dir.resize(view.size() * static_cast<size_t>(out.probes));
    out.time.resize(out.dir.size());
    std::vector<Vec3> rays;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            // The grid spans 5 to 95 percent of the output, so a width of 1920 puts the outer
            // columns at 96 and 1824. The max() keeps a grid of one column from dividing by zero.
            const double xo = s.output_width * (0.05 + 0.9 * c / std::max(grid.cols - 1, 1));
            const double yo = s.output_height * (0.05 + 0.9 * r / std::max(grid.rows - 1, 1));
            double x = 0.0, y = 0.0;
            camera.crop_source(xo, yo, x, y);
            rays.push_back(camera.ray(x, y));
        }
    const double turn = 2.0 * M_PI * camera.focal_out();
    for (int j = 0; j < out.frames; ++j) {
        const Mat3 m = matrix_of(view[static_cast<size_t>(j)]);
        // One time for all rows of a frame, since the perfect warp leaves no rolling shutter.
        const double t = camera.row_time(j, camera.cy());
        for (int p = 0; p < out.probes; ++p) {
            // Needs frame j - 1 already stored. With focal 1000 a turn is 6283 pixels, so -3100
            // after 3100 becomes 3183. Elevation stays within a quarter turn and cannot wrap.
            std::array<double, 2> d = direction_pixels(mul(m, rays[static_cast<size_t>(p)]), camera.focal_out());
            // Azimuth kept continuous, as for the stabilised probes.
            if (j > 0) d[0] += turn * std::round((out.at(j - 1, p)[0] - d[0]) / turn);
            out.dir[out.index(j, p)] = d;
            out.time[out.index(j, p)] = t;
        }
    }
    return out;
}

// A raw figure of zero gives NaN, not infinity, and `lower` then passes over it.
double ratio_or_nan(double a, double b) {
    return std::isfinite(a) && std::isfinite(b) && b > 0.0 ? a / b : std::numeric_limits<double>::quiet_NaN();
}

BoundPath measure_path(const ViewPathProblem &problem, const std::vector<Quat> &truth_q, const Scenario &s,
                       const Summary &summary, const Camera &camera, double radius2) {
    BoundPath out;
    const ViewPath path = solve_view_path(problem);
    out.correction = path.correction;
    out.newton_steps = path.newton_steps;

    std::vector<Quat> view_q(truth_q.size());
    // The correction is the right-hand factor, so it turns about the camera's own axes; swapped,
    // it would turn about the world's.
    for (size_t j = 0; j < truth_q.size(); ++j)
        view_q[j] = truth_q[j] * quat_of_rotation_vector(camera_vector_of(out.correction[j]));

    // Measured as the stabilised output is: probes, the view's attitude
    // from them, and the same figures.
    const ProbeSeries probes = perfect_warp_probes(view_q, camera, s);
    // Rounded up: 0.5 s at 29.97 frames per second gives frame 15.
    const int first = static_cast<int>(std::ceil(s.warmup_s * s.frame_rate));
    out.jitter = jitter(probes, s.trend_sigma_s * s.frame_rate, first);
    const std::vector<Quat> measured_q = view_orientation(probes, camera.focal_out());
    out.view = attitude_angles(measured_q);
    out.band = band_figure(measured_q, s.frame_rate, summary.band_hz[0], summary.band_hz[1],
                           static_cast<size_t>(std::max(first, 0)), camera.focal_out(), radius2);
    out.jitter_mid_ratio = ratio_or_nan(out.jitter.mid_rms, summary.raw.mid_rms);
    out.band_ratio = ratio_or_nan(out.band.rms_deg, summary.raw_band.rms_deg);
    const double gyro = largest_rotation(summary.truth, first);
    // Without any camera rotation this is 0 rather than NaN, so room_bound can take a plain
    // minimum.
    out.rotation_ratio = gyro > 0.0 ? largest_rotation(out.view, first) / gyro : 0.0;
    out.android_roll_ratio = android_roll_ratio(summary.truth, out.view, first);
    return out;
}

// The lower of two figures; NaN only where both are.
double lower(double a, double b) { return std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b); }

}  // namespace

RoomBound room_bound(const Scenario &s, const Summary &summary, const Camera &camera, const Motion &motion,
                     const LibraryRoom &room) {
    RoomBound out;
    out.room = room;
    // A roll moves the top and bottom edges sideways by half the height per radian; dividing by
    // the focal length makes that yaw. Height 1080 and focal 1000 give 0.54.
    out.roll_sideways = 0.5 * s.eis_height / camera.focal();
    const int frames = static_cast<int>(summary.truth.size());
    std::vector<Quat> truth_q;
    truth_q.reserve(static_cast<size_t>(frames));
    for (int j = 0; j < frames; ++j) truth_q.push_back(motion.orientation(camera.row_time(j, camera.cy())));

    ViewPathProblem problem;
    problem.camera = summed_turns(truth_q);
    // An axis refused even at rest has room 0; the floor keeps every limit above zero.
    for (size_t a = 0; a < 3; ++a) problem.room[a] = std::max(room.rad[a], 1e-9);
    problem.roll_sideways = out.roll_sideways;
    const double radius2 = probe_radius2(s);
    // Focal length squared turns squared radians of yaw and pitch into squared pixels.
    problem.weight = {camera.focal_out() * camera.focal_out(), camera.focal_out() * camera.focal_out(), radius2};
    // Must be solved before corner_per_frame is set below, as both paths share `problem`.
    out.smoothest = measure_path(problem, truth_q, s, summary, camera, radius2);
    // Twice the band's lower edge: the high-pass of second order is still
    // half way up there, and a turn at the edge itself already costs little.
    problem.corner_per_frame = 2.0 * M_PI * 2.0 * summary.band_hz[0] / s.frame_rate;
    // For a lower band edge of 1 Hz at 30 frames per second the corner is 0.419 radians per frame.
    out.least_band = measure_path(problem, truth_q, s, summary, camera, radius2);

    out.jitter_mid_ratio = lower(out.smoothest.jitter_mid_ratio, out.least_band.jitter_mid_ratio);
    out.band_ratio = lower(out.smoothest.band_ratio, out.least_band.band_ratio);
    out.rotation_ratio = std::min(out.smoothest.rotation_ratio, out.least_band.rotation_ratio);
    // Left empty unless both paths have the figure.
    if (out.smoothest.android_roll_ratio && out.least_band.android_roll_ratio)
        out.android_roll_ratio = std::min(*out.smoothest.android_roll_ratio, *out.least_band.android_roll_ratio);
    return out;
}

}  // namespace eis_sim
