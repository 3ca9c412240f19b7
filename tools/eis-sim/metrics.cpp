/*
 * Scores a simulated stabiliser run by following a grid of output points into world directions and
 * measuring how those directions move. trace_probes builds two series on one grid, the stabilised
 * view and an unstabilised centre crop. jitter reads their residual motion directly, while
 * view_orientation turns probe directions back into attitudes that can be compared with the true
 * motion. summarize takes series already traced from the same run and combines these measures with
 * frame counts and shake-band figures. Directions are held in pixels, angle times output focal
 * length, so the same focal length must be used to convert in both directions.
 */
#include "metrics.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdio>
#include <map>

#include "figures.h"

namespace eis_sim {

// The probe positions repeat the formula in trace_probes and must change together with it, or roll
// would be scaled for a different grid. For a 1920 x 1080 output, x runs from -864 to 864 in steps
// of 216 and y from -486 to 486 in steps of 162. The mean squares are 311040 and 104976, so the
// result is 416016, a radius of about 645 pixels.
double probe_radius2(const Scenario &s) {
    const ProbeGrid grid;
    double radius2 = 0.0;
    for (int r = 0; r < grid.rows; ++r)
        for (int c = 0; c < grid.cols; ++c) {
            // The max keeps a grid of one column from dividing by zero. Multiplying 0.9 by c first
            // makes the division a floating-point one.
            const double x = s.output_width * (0.05 + 0.9 * c / std::max(grid.cols - 1, 1)) - 0.5 * s.output_width;
            const double y = s.output_height * (0.05 + 0.9 * r / std::max(grid.rows - 1, 1)) - 0.5 * s.output_height;
            radius2 += (x * x + y * y) / (grid.rows * grid.cols);
        }
    return radius2;
}

int trend_reach(double sigma_frames) { return std::max(1, static_cast<int>(std::ceil(3.0 * sigma_frames))); }

namespace {

// Taking elevation against the hypotenuse of the other two components makes the result independent
// of the vector's length, so the input needs no normalising. Azimuth comes out within half a turn
// either side of zero, which is why trace_probes has to unwrap it afterwards.
std::array<double, 2> direction_pixels(const Vec3 &d, double focal_out) {
    return {std::atan2(d[0], d[2]) * focal_out, std::atan2(d[1], std::hypot(d[0], d[2])) * focal_out};
}

// The azimuth by whole turns nearest the probe's azimuth in the frame
// before, so a probe that swings past the back of the world keeps a
// continuous track instead of jumping by a turn.
void keep_azimuth_near(std::array<double, 2> &dir, const std::array<double, 2> &before, double focal_out) {
    // With a focal length of 1000 a turn is about 6283 pixels. If the frame before read 3100 and
    // this one reads -3100, the difference of 6200 rounds to one turn and the azimuth becomes
    // about 3183, a step of 83 instead of -6200.
    const double turn = 2.0 * M_PI * focal_out;
    dir[0] += turn * std::round((before[0] - dir[0]) / turn);
}

// Inverse of direction_pixels. Whole turns added by keep_azimuth_near drop out here because sine
// and cosine are periodic.
Vec3 unit_of_direction(const std::array<double, 2> &dir, double focal_out) {
    const double az = dir[0] / focal_out, el = dir[1] / focal_out;
    return {std::cos(el) * std::sin(az), std::sin(el), std::cos(el) * std::cos(az)};
}

// A zero vector yields the forward axis instead of NaN, so the result has unit length in that case
// too.
Vec3 normalise(const Vec3 &v) {
    const double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return n > 0.0 ? Vec3{v[0] / n, v[1] / n, v[2] / n} : Vec3{0.0, 0.0, 1.0};
}

ProbeSeries make_series(int frames, const ProbeGrid &g) {
    ProbeSeries s;
    s.frames = frames;
    s.cols = g.cols;
    s.rows = g.rows;
    s.probes = g.cols * g.rows;
    s.dir.resize(static_cast<size_t>(frames) * static_cast<size_t>(s.probes));
    s.time.resize(static_cast<size_t>(frames) * static_cast<size_t>(s.probes));
    return s;
}

// Gaussian moving average of one probe component, weights renormalised at
// the ends of the run.
std::vector<double> smooth(const std::vector<double> &v, double sigma) {
    // Sigma must be above zero, since the exponent at k == i would otherwise be 0/0. Dividing by
    // the weights actually used keeps a constant input constant at the ends, but a ramp is still
    // biased there: for v = 0, 1, 2, 3... and sigma 1, the first output is about 0.52 instead of
    // 0.
    const int n = static_cast<int>(v.size());
    std::vector<double> out(v.size());
    const int reach = trend_reach(sigma);
    for (int i = 0; i < n; ++i) {
        double sum = 0.0, wsum = 0.0;
        for (int k = std::max(0, i - reach); k <= std::min(n - 1, i + reach); ++k) {
            const double w = std::exp(-0.5 * (k - i) * (k - i) / (sigma * sigma));
            sum += w * v[static_cast<size_t>(k)];
            wsum += w;
        }
        out[static_cast<size_t>(i)] = sum / wsum;
    }
    return out;
}

std::string drop_reason(const FrameRecord &f) {
    // The texts are searched for as substrings of logged messages, so they must match the log's
    // wording exactly, odd grammar included.
    static const std::pair<const char *, const char *> reasons[] = {
        {"Invalid shutter sample count", "gyro window out of range"},
        {"Too few gyro sample for EIS", "too few gyro samples"},
        {"Input invalid", "empty input window"},
        {"Frame hw pts is zero", "no hardware pts"},
        {"Cannot set hwarp vgrid", "horizontal grid not laid out"},
        {"Input width and height are all zero", "empty input window (margin alarm)"},
    };
    // The table is the outer loop, so its order decides which reason wins when a frame logged
    // several known messages, whatever order they were logged in.
    for (const auto &[text, reason] : reasons)
        for (const std::string &m : f.messages)
            if (m.find(text) != std::string::npos) return reason;
    return "no command (no message)";
}

}  // namespace

// Frames must be walked in ascending order: the command on show carries over from earlier frames,
// and each azimuth is unwrapped against the frame before, which must already be stored.
ViewSeries trace_probes(const RunResult &run, const Camera &camera, const Motion &motion, int ow, int oh,
                        const ProbeGrid &grid) {
    ViewSeries v;
    v.stabilised = make_series(run.frames, grid);
    v.raw = make_series(run.frames, grid);
    v.command_of_frame.assign(static_cast<size_t>(run.frames), -1);
    int shown = -1;
    for (int j = 0; j < run.frames; ++j) {
        // A frame that was not sent leaves the index alone. If frames 0 and 2 are sent and frame 1
        // is not, the commands shown are 0, 0, 2.
        if (run.frame[static_cast<size_t>(j)].sent) shown = j;
        v.command_of_frame[static_cast<size_t>(j)] = shown;
        for (int r = 0; r < grid.rows; ++r) {
            for (int c = 0; c < grid.cols; ++c) {
                const double xo = ow * (0.05 + 0.9 * c / std::max(grid.cols - 1, 1));
                const double yo = oh * (0.05 + 0.9 * r / std::max(grid.rows - 1, 1));
                const int p = r * grid.cols + c;
                const size_t idx = v.raw.index(j, p);

                double x = 0.0, y = 0.0;
                camera.crop_source(xo, yo, x, y);
                // The source row has to be known before the time, and the time before the
                // attitude, because rows of one frame are exposed at different moments.
                double t = camera.row_time(j, y);
                v.raw.time[idx] = t;
                v.raw.dir[idx] =
                    direction_pixels(mul(matrix_of(motion.orientation(t)), camera.ray(x, y)), camera.focal_out());
                if (j > 0) keep_azimuth_near(v.raw.dir[idx], v.raw.at(j - 1, p), camera.focal_out());

                // Until a command has been sent, x, y and t keep the crop's values, so the
                // stabilised series starts out equal to the raw one.
                if (shown >= 0) {
                    const Point2 src = map_output_point(run.frame[static_cast<size_t>(shown)].job, xo, yo);
                    x = src.x;
                    y = src.y;
                    // The warp moved the source row, so the crop's time no longer applies. The row
                    // is timed in frame j even when the tables come from an earlier command: old
                    // programming is applied to the new picture.
                    t = camera.row_time(j, y);
                }
                v.stabilised.time[idx] = t;
                v.stabilised.dir[idx] =
                    direction_pixels(mul(matrix_of(motion.orientation(t)), camera.ray(x, y)), camera.focal_out());
                if (j > 0) keep_azimuth_near(v.stabilised.dir[idx], v.stabilised.at(j - 1, p), camera.focal_out());
            }
        }
    }
    return v;
}

JitterStats jitter(const ProbeSeries &s, double sigma_frames, int first) {
    JitterStats out;
    out.per_frame.assign(static_cast<size_t>(s.frames), 0.0);
    // With fewer than three frames the result is all zeros, apart from mid_rms, which stays NaN.
    if (s.frames < 3) return out;
    // The change at frame j needs frame j - 1, so frame 0 can't be measured.
    first = std::max(first, 1);
    // Detrended directions per probe and component.
    std::vector<std::array<double, 2>> d(s.dir.size());
    for (int p = 0; p < s.probes; ++p) {
        for (int k = 0; k < 2; ++k) {
            std::vector<double> v(static_cast<size_t>(s.frames));
            for (int j = 0; j < s.frames; ++j) v[static_cast<size_t>(j)] = s.at(j, p)[static_cast<size_t>(k)];
            // The trend is taken over the whole run, including frames before first, so the first
            // measured frames still have real neighbours in their window.
            const std::vector<double> trend = smooth(v, sigma_frames);
            for (int j = 0; j < s.frames; ++j)
                d[s.index(j, p)][static_cast<size_t>(k)] = v[static_cast<size_t>(j)] - trend[static_cast<size_t>(j)];
        }
    }
    double sum = 0.0, wsum = 0.0;
    int count = 0, wcount = 0;
    for (int j = first; j < s.frames; ++j) {
        double frame_sum = 0.0;
        std::vector<std::array<double, 2>> row_mean(static_cast<size_t>(s.rows), {0.0, 0.0});
        for (int p = 0; p < s.probes; ++p) {
            const auto &a = d[s.index(j, p)];
            const auto &b = d[s.index(j - 1, p)];
            const double jx = a[0] - b[0], jy = a[1] - b[1];
            const double m2 = jx * jx + jy * jy;
            frame_sum += m2;
            sum += m2;
            ++count;
            out.max = std::max(out.max, std::sqrt(m2));
            // Probes are stored row by row, so the integer division gives the row: probe 20 on a
            // 9-column grid lies in row 2.
            row_mean[static_cast<size_t>(p / s.cols)][0] += jx / s.cols;
            row_mean[static_cast<size_t>(p / s.cols)][1] += jy / s.cols;
        }
        out.per_frame[static_cast<size_t>(j)] = std::sqrt(frame_sum / s.probes);
        // Wobble: how much the rows of one frame disagree about the change.
        std::array<double, 2> mean = {0.0, 0.0};
        for (const auto &m : row_mean) {
            mean[0] += m[0] / s.rows;
            mean[1] += m[1] / s.rows;
        }
        double spread = 0.0;
        for (const auto &m : row_mean)
            spread += (m[0] - mean[0]) * (m[0] - mean[0]) + (m[1] - mean[1]) * (m[1] - mean[1]);
        // Root mean square distance of the row means from the frame's mean. A shift shared by all
        // rows gives zero, while two rows moving +1 and -1 pixel give 1.
        spread = std::sqrt(spread / s.rows);
        wsum += spread * spread;
        ++wcount;
        out.wobble_max = std::max(out.wobble_max, spread);
    }
    const int reach = trend_reach(sigma_frames);
    double mid_sum = 0.0;
    int mid_count = 0;
    // The lower bound has the extra 1 because the change at j also uses the trend at j - 1, whose
    // window must start at frame 0 or later. With a reach of 8 and 100 frames, frames 9 to 91
    // count.
    for (int j = std::max(first, reach + 1); j < s.frames - reach; ++j) {
        mid_sum += out.per_frame[static_cast<size_t>(j)] * out.per_frame[static_cast<size_t>(j)];
        ++mid_count;
    }
    if (mid_count > 0) out.mid_rms = std::sqrt(mid_sum / mid_count);
    out.rms = count > 0 ? std::sqrt(sum / count) : 0.0;
    out.wobble_rms = wcount > 0 ? std::sqrt(wsum / wcount) : 0.0;
    return out;
}

std::vector<Quat> view_orientation(const ProbeSeries &s, double focal_out) {
    std::vector<Quat> out(static_cast<size_t>(s.frames));
    // On the default 9 x 7 grid the middle row is 3, so the centre probe is 31, the left one 27
    // and the right one 35. The grid needs at least two columns, as left and right would otherwise
    // coincide and span no axis.
    const int mid_row = s.rows / 2;
    const int centre = mid_row * s.cols + s.cols / 2;
    const int left = mid_row * s.cols, right = mid_row * s.cols + s.cols - 1;
    for (int j = 0; j < s.frames; ++j) {
        // The view looks along its centre probe; the probes left and right
        // of it on the same row give its horizontal axis.
        const Vec3 z = normalise(unit_of_direction(s.at(j, centre), focal_out));
        const Vec3 l = unit_of_direction(s.at(j, left), focal_out), r = unit_of_direction(s.at(j, right), focal_out);
        Vec3 x = {r[0] - l[0], r[1] - l[1], r[2] - l[2]};
        // The chord from left to right need not be perpendicular to the viewing axis. Subtracting
        // its part along z before normalising makes it so, and the cross product z x x then
        // completes a right-handed set of axes.
        const double along = x[0] * z[0] + x[1] * z[1] + x[2] * z[2];
        x = normalise({x[0] - along * z[0], x[1] - along * z[1], x[2] - along * z[2]});
        const Vec3 y = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
        // The view's axes form the columns, so the matrix takes view coordinates to world
        // coordinates.
        const Mat3 m = {{{x[0], y[0], z[0]}, {x[1], y[1], z[1]}, {x[2], y[2], z[2]}}};
        out[static_cast<size_t>(j)] = quat_of_matrix(m);
    }
    return out;
}

std::vector<Angles> attitude_angles(const std::vector<Quat> &attitude) {
    std::vector<Angles> out;
    out.reserve(attitude.size());
    for (const Quat &q : attitude) {
        const Angles a = angles_of_matrix(matrix_of(q));
        // Unwrapping against the last stored value, which is itself unwrapped, lets turns add up
        // over the run.
        out.push_back(out.empty() ? a : unwrap_near(a, out.back()));
    }
    return out;
}

std::vector<Angles> view_attitude(const ProbeSeries &s, double focal_out) {
    return attitude_angles(view_orientation(s, focal_out));
}

// Expects unwrapped angles, since a jump of a turn would shift the mean and look like a large
// rotation. Yaw of 0, 2 and 4 degrees has mean 2 and gives 2, half the peak-to-peak range. An
// empty range gives 0.
double largest_rotation(const std::vector<Angles> &att, int first) {
    first = std::max(first, 0);
    const int n = static_cast<int>(att.size());
    if (n - first < 1) return 0.0;
    Angles mean;
    for (int j = first; j < n; ++j) {
        mean.yaw += att[static_cast<size_t>(j)].yaw / (n - first);
        mean.pitch += att[static_cast<size_t>(j)].pitch / (n - first);
        mean.roll += att[static_cast<size_t>(j)].roll / (n - first);
    }
    double best = 0.0;
    for (int j = first; j < n; ++j) {
        const Angles &a = att[static_cast<size_t>(j)];
        best = std::max(
            best, std::sqrt((a.yaw - mean.yaw) * (a.yaw - mean.yaw) + (a.pitch - mean.pitch) * (a.pitch - mean.pitch) +
                            (a.roll - mean.roll) * (a.roll - mean.roll)));
    }
    return best;
}

FrameCounts count_frames(const RunResult &run) {
    FrameCounts c;
    for (const FrameRecord &f : run.frame) {
        ++c.delivered;
        // A frame counts as one alarm however many matching messages it holds, and it does so
        // whether or not its command was sent.
        bool alarm = false;
        for (const std::string &m : f.messages)
            alarm = alarm || m.find("Too large input size") != std::string::npos ||
                    m.find("Input width and height are all zero") != std::string::npos;
        if (alarm) ++c.margin_alarms;
        if (f.sent) {
            ++c.sent;
        } else {
            ++c.dropped;
            ++c.drop_reasons[drop_reason(f)];
        }
    }
    return c;
}

std::complex<double> fit_phasor(const std::vector<double> &t, const std::vector<double> &v, double w) {
    // Four normal equations, with the right-hand side in the fifth column. The unknowns are the
    // constant, the slope, the cosine and the sine, in that order.
    double m[4][5] = {};
    // Time from the first sample keeps the slope's column of the normal
    // equations near the others in size.
    const double t0 = t.empty() ? 0.0 : t.front();
    for (size_t k = 0; k < t.size(); ++k) {
        // Cosine and sine use the unshifted time, so the phase refers to t = 0 and phasors fitted
        // to different sample ranges can be compared. Shifting the slope's time only changes the
        // constant.
        const double x[4] = {1.0, t[k] - t0, std::cos(w * t[k]), std::sin(w * t[k])};
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) m[i][j] += x[i] * x[j];
            m[i][4] += x[i] * v[k];
        }
    }
    // Gauss-Jordan with partial pivoting on the 4 x 4 normal equations.
    for (int c = 0; c < 4; ++c) {
        int piv = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[piv][c])) piv = r;
        // A vanishing pivot means the terms can't be separated, as with no samples or fewer than
        // four. Returning zero here also avoids dividing by it.
        if (std::fabs(m[piv][c]) < 1e-12) return {0.0, 0.0};
        for (int j = 0; j < 5; ++j) std::swap(m[c][j], m[piv][j]);
        for (int r = 0; r < 4; ++r) {
            if (r == c) continue;
            const double q = m[r][c] / m[c][c];
            for (int j = c; j < 5; ++j) m[r][j] -= q * m[c][j];
        }
    }
    // Elimination cleared entries above and below each pivot, so every unknown is its right-hand
    // side over its diagonal entry. For v = sin(w t) this gives cs = 0 and sn = 1, hence P = -i
    // with magnitude 1.
    const double cs = m[2][4] / m[2][2], sn = m[3][4] / m[3][3];
    // c cos + s sin = Re((c - i s) e^{i w t}).
    return {cs, -sn};
}

double sine_amplitude(const ProbeSeries &s, double f, int first) {
    const double w = 2.0 * M_PI * f;
    double sum = 0.0;
    for (int p = 0; p < s.probes; ++p) {
        for (int k = 0; k < 2; ++k) {
            std::vector<double> t, v;
            for (int j = std::max(first, 0); j < s.frames; ++j) {
                t.push_back(s.time[s.index(j, p)]);
                v.push_back(s.at(j, p)[static_cast<size_t>(k)]);
            }
            // The magnitude ignores phase, so probes exposed at different times don't cancel each
            // other in the sum.
            const double a = std::abs(fit_phasor(t, v, w));
            sum += a * a;
        }
    }
    // This is a root of a sum, not of a mean, so it grows with the grid: 63 probes swinging 1
    // pixel in azimuth alone give about 7.9. Compare values from equal grids.
    return std::sqrt(sum);
}

Summary summarize(const RunResult &run, const ViewSeries &views, const Camera &camera, const Motion &motion,
                  const Scenario &s) {
    Summary out;
    // Rounded up so that no frame from inside the warm-up is measured: 1.01 s at 30 frames per
    // second gives frame 31.
    const int first = static_cast<int>(std::ceil(s.warmup_s * s.frame_rate));
    const double sigma = s.trend_sigma_s * s.frame_rate;
    out.raw = jitter(views.raw, sigma, first);
    out.stabilised = jitter(views.stabilised, sigma, first);
    const std::vector<Quat> raw_q = view_orientation(views.raw, camera.focal_out());
    const std::vector<Quat> stab_q = view_orientation(views.stabilised, camera.focal_out());
    out.raw_view = attitude_angles(raw_q);
    out.stabilised_view = attitude_angles(stab_q);
    std::vector<Quat> truth_q;
    truth_q.reserve(static_cast<size_t>(std::max(run.frames, 0)));
    for (int j = 0; j < run.frames; ++j) truth_q.push_back(motion.orientation(camera.row_time(j, camera.cy())));
    out.truth = attitude_angles(truth_q);
    const double gyro = largest_rotation(out.truth, first);
    const double video = largest_rotation(out.stabilised_view, first);
    out.largest_gyro_rotation_deg = gyro * 180.0 / M_PI;
    out.largest_video_rotation_deg = video * 180.0 / M_PI;
    // Zero stands for no ratio when the true attitude did not rotate.
    out.rotation_ratio = gyro > 0.0 ? video / gyro : 0.0;
    out.raw_rotation_ratio = gyro > 0.0 ? largest_rotation(out.raw_view, first) / gyro : 0.0;
    out.counts = count_frames(run);

    // The shake band.  Roll moves a probe by its distance from the centre
    // of the output: the mean square of that over the grid of trace_probes.
    const double radius2 = probe_radius2(s);
    const double lo = s.band_hz[0], hi = s.band_hz[1];
    out.band_hz[0] = lo;
    out.band_hz[1] = hi;
    // Clamped before the conversion, as a negative start would wrap to a huge unsigned index.
    const size_t f0 = static_cast<size_t>(std::max(first, 0));
    out.raw_band = band_figure(raw_q, s.frame_rate, lo, hi, f0, camera.focal_out(), radius2);
    out.stabilised_band = band_figure(stab_q, s.frame_rate, lo, hi, f0, camera.focal_out(), radius2);
    // The camera's own shake, from its attitude at every gyro sample time
    // over the frames of the run.
    std::vector<Quat> gyro_q;
    const double end_s = run.frames / s.frame_rate;
    // The extra one counts the sample at time zero: 60 frames at 30 per second last 2 s, which at
    // 200 Hz makes 401 samples.
    const int gyro_samples = static_cast<int>(std::floor(end_s * s.gyro_rate)) + 1;
    gyro_q.reserve(static_cast<size_t>(std::max(gyro_samples, 0)));
    for (int k = 0; k < gyro_samples; ++k) gyro_q.push_back(motion.orientation(static_cast<double>(k) / s.gyro_rate));
    // The same starting moment as first, expressed as a gyro sample: frame 30 at 30 frames per
    // second becomes sample 200 at 200 Hz.
    const size_t g0 = static_cast<size_t>(std::ceil(std::max(first, 0) / s.frame_rate * s.gyro_rate));
    out.gyro_band = band_figure(gyro_q, s.gyro_rate, lo, hi, g0, camera.focal_out(), radius2);
    out.intended_motion_deg = intended_motion_deg(gyro_q, s.gyro_rate, lo, g0);
    out.gyro_bias_rad_s = motion.sensor_bias();
    out.gyro_bias_source = motion.sensor_bias_source();

    out.measured_s = std::max(run.frames - first, 0) / s.frame_rate;
    char buf[200];
    // Two periods of a 0.5 Hz lower edge make 4 s. Shortness is tested first, so a run both short
    // and still is reported as short, and when neither test fires the verdict stays empty.
    if (out.measured_s < 2.0 / lo) {
        std::snprintf(buf, sizeof buf,
                      "too short for a figure: %.1f s measured, the shake band from %g Hz needs at least %.1f s",
                      out.measured_s, lo, 2.0 / lo);
        out.verdict = buf;
    } else if (out.gyro_band.rms_px < kStillBandPx) {
        std::snprintf(buf, sizeof buf,
                      "too still for a figure: the camera shakes %.4f deg (%.2f px) RMS in the %g-%g Hz band",
                      out.gyro_band.rms_deg, out.gyro_band.rms_px, lo, hi);
        out.verdict = buf;
    }

    // Judged where the trend's window lies whole inside the run, as the
    // mid-run jitter is: near the ends the one-sided average lags steady
    // motion, and on a pan both views read that lag as a jitter of several
    // pixels in their last frames, where the raw view's own shake can
    // offset it and the stabilised view's cannot.
    const int reach = trend_reach(sigma);
    out.frames_worse_than_raw =
        frames_worse_than_raw(out.raw, out.stabilised, std::max(first, reach + 1), run.frames - reach);
    out.border_px = border_distance(run, views, s);
    // NaN entries must be skipped, because a NaN taken as the first minimum would survive every
    // later comparison. If no measured frame has a distance, the optional stays empty.
    for (size_t j = f0; j < out.border_px.size(); ++j)
        if (!std::isnan(out.border_px[j]))
            out.border_closest_px = std::min(out.border_closest_px.value_or(out.border_px[j]), out.border_px[j]);
    out.pan_lag_s = pan_lag(out.truth, out.stabilised_view, s.frame_rate, lo, first);
    out.android_roll_ratio = android_roll_ratio(out.truth, out.stabilised_view, first);
    return out;
}

}  // namespace eis_sim
