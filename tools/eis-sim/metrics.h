// Stabilisation quality measured against the ground truth, without image
// processing.
//
// A grid of probe points of the output image is followed through every
// frame: the command's tables (warp_engine.h) give the premain position each
// probe reads, that row's exposure time gives the true attitude, the lens
// gives the camera ray, and together they give the world direction the probe
// shows.  The same is done for an unstabilised centre crop of the EIS output
// size.  Directions are expressed as azimuth and elevation in output pixels
// (radians times the output focal length).
//
// A frame whose command did not arrive shows the previous command again, as
// a warp engine keeps its last programming; before the first command the
// output is the centre crop.
#ifndef EIS_SIM_METRICS_H
#define EIS_SIM_METRICS_H

#include <array>
#include <complex>
#include <limits>
#include <optional>
#include <map>
#include <string>
#include <vector>

#include "camera.h"
#include "motion.h"
#include "shake_band.h"
#include "sim_run.h"

namespace eis_sim {

struct ProbeGrid {
    int cols = 9;
    int rows = 7;
};

// Mean square distance, in output pixels, of the probes of trace_probes'
// default grid from the output's centre: what a radian of roll moves a probe,
// squared.
double probe_radius2(const Scenario &s);

// Directions of every probe in every frame.
struct ProbeSeries {
    int frames = 0, probes = 0, cols = 0, rows = 0;
    std::vector<std::array<double, 2>> dir;  // [frame * probes + p]: azimuth, elevation (output pixels)
    std::vector<double> time;                // exposure time of the probe's source row (s)
    // Widened before the multiplication, so a long run cannot overflow int.
    size_t index(int f, int p) const {
        return static_cast<size_t>(f) * static_cast<size_t>(probes) + static_cast<size_t>(p);
    }
    const std::array<double, 2> &at(int f, int p) const { return dir[index(f, p)]; }
};

struct ViewSeries {
    ProbeSeries stabilised;
    ProbeSeries raw;
    std::vector<int> command_of_frame;  // index of the frame whose command is shown, -1 for the crop
};

ViewSeries trace_probes(const RunResult &run, const Camera &camera, const Motion &motion, int output_width,
                        int output_height, const ProbeGrid &grid = {});

struct JitterStats {
    double rms = 0.0;  // output pixels
    double max = 0.0;
    double wobble_rms = 0.0;  // spread across probe rows within a frame
    double wobble_max = 0.0;
    // RMS over the frames whose trend window lies whole inside the run: at
    // the ends the one-sided average lags steady motion and inflates the
    // jitter.  NaN when the run has no such frame.
    double mid_rms = std::numeric_limits<double>::quiet_NaN();
    std::vector<double> per_frame;  // RMS over probes of each frame's jitter (0 for skipped frames)
};

// Residual jitter: the frame-to-frame change of each probe's direction after
// removing its smooth trend (Gaussian moving average of sigma_frames), over
// frames from `first` on.
JitterStats jitter(const ProbeSeries &series, double sigma_frames, int first);
// How many frames either side the trend of sigma_frames reaches: within that
// many of the run's ends its window is cut short.
int trend_reach(double sigma_frames);

// Attitude of the view in every frame: it looks along the centre probe, and
// the probes left and right of it give its horizontal axis.
std::vector<Quat> view_orientation(const ProbeSeries &series, double focal_out);
// A series of attitudes as angles in the senses of motion.h (radians), each
// unwrapped to the one before, so turns past 180 degrees read on.
std::vector<Angles> attitude_angles(const std::vector<Quat> &attitude);
std::vector<Angles> view_attitude(const ProbeSeries &series, double focal_out);

// Largest deviation from the run's mean, of a view and of the true attitude
// at the centre row's time, over frames from `first` on; their ratio is the
// rotation ratio.
double largest_rotation(const std::vector<Angles> &attitude, int first);

struct FrameCounts {
    int delivered = 0;
    int sent = 0;
    int dropped = 0;
    int margin_alarms = 0;
    std::map<std::string, int> drop_reasons;
};

FrameCounts count_frames(const RunResult &run);

// Least-squares fit of v(t) = a + b t + Re(P e^{i w t}); returns P (zero when
// the samples cannot tell the terms apart).  The constant and the slope keep
// an offset or a drift out of the phasor.
std::complex<double> fit_phasor(const std::vector<double> &t, const std::vector<double> &v, double w);

// Amplitude of the sinusoid of frequency f in the probe directions (root of
// the summed squared amplitudes of both components over all probes), from
// frame `first` on.  Each probe and component is fitted with a constant, a
// slope and the sine and cosine at the probe's true sample times.
double sine_amplitude(const ProbeSeries &series, double frequency_hz, int first);

struct Summary {
    JitterStats raw, stabilised;
    // The shake band (shake_band.h): of the raw crop and the stabilised view
    // at the frame rate, and of the true attitude at the gyro rate.
    double band_hz[2] = {0.5, 20.0};
    BandFigure raw_band, stabilised_band, gyro_band;
    std::array<double, 3> intended_motion_deg{};  // yaw, pitch, roll, peak to peak below the band
    std::array<double, 3> gyro_bias_rad_s{};      // removed from the true attitude
    std::string gyro_bias_source;
    std::string verdict;  // empty: the figures hold; otherwise why they do not
    double measured_s = 0.0;
    int frames_worse_than_raw = 0;
    std::vector<double> border_px;            // per frame (figures.h)
    std::optional<double> border_closest_px;  // over the measured frames
    std::optional<double> pan_lag_s;
    std::optional<double> android_roll_ratio;
    double rotation_ratio = 0.0;
    double raw_rotation_ratio = 0.0;  // of the centre crop; near 1 by construction
    double largest_gyro_rotation_deg = 0.0;
    double largest_video_rotation_deg = 0.0;
    FrameCounts counts;
    std::vector<Angles> truth, raw_view, stabilised_view;  // per frame
};

// A run too short or too still for its figures to mean anything: measured
// for less than two periods of the band's lower edge, or with less than
// kStillBandPx of shake in the band.
constexpr double kStillBandPx = 0.25;

Summary summarize(const RunResult &run, const ViewSeries &views, const Camera &camera, const Motion &motion,
                  const Scenario &s);

}  // namespace eis_sim

#endif
