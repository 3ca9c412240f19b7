// Attenuation versus frequency: single-axis sinusoidal shakes, each run
// through the closed loop, giving the residual amplitude of the stabilised
// view divided by that of the unstabilised crop.
//
// The action and stationary filters subtract an exponential mean of the rate
// over the bias window w (the axis's filter scale, in samples) before they
// integrate, so the correction is close to a first-order high-pass of the
// true angle with its corner at fc = gyro_rate / (2 pi w); what remains in the
// picture is the complementary low-pass, 1 / sqrt(1 + (f / fc)^2).
#ifndef EIS_SIM_SWEEP_H
#define EIS_SIM_SWEEP_H

#include <memory>
#include <vector>

#include "camera.h"
#include "metrics.h"
#include "motion.h"
#include "scenario.h"
#include "sim_run.h"

namespace eis_sim {

struct SweepOptions {
    std::vector<double> frequencies = {0.5, 0.7, 1.0,  1.5,  2.0,  3.0,  4.0,  5.0,
                                       6.0, 8.0, 10.0, 12.0, 14.0, 17.0, 20.0, 25.0};
    std::vector<int> axes = {kYaw, kPitch, kRoll};
    std::vector<int> filter_modes = {EIS_FILTER_ACTION, EIS_FILTER_STATIONARY};
    double amplitude_deg = 0.2;
    double settle_s = 0.5;  // discarded at the start of every run
    double min_measure_s = 2.0;
    double periods = 4.0;  // at least this many periods are measured
};

struct SweepPoint {
    int axis = kYaw;
    int filter_mode = 0;
    double frequency = 0.0;
    double measured = 0.0;  // residual / raw amplitude
    double expected = 0.0;
    double raw_amplitude_px = 0.0;
    int frames = 0, sent = 0;
    // The run's figures (metrics.h) after the settling time: the window's
    // closest approach to the premain border (NaN without a command),
    // margin alarms and frames worse than raw.
    double border_closest_px = 0.0;
    int margin_alarms = 0;
    int frames_worse_than_raw = 0;
    // Within about 1 Hz of a multiple of half the frame rate: sampled once a
    // frame, the shake is hidden (at 30 Hz and 30 fps every frame sees the
    // same phase), so the ratio says little.
    bool frame_sampling_blind = false;
};

const char *axis_name(int axis);
// Frequencies within this distance of k * frame_rate / 2 (k >= 1) are flagged.
constexpr double kFrameSamplingBlindHz = 1.0;
bool frame_sampling_blind(double frequency_hz, double frame_rate);
double expected_attenuation(double frequency_hz, int window, int gyro_rate);
// The smoothing filter inside its room: the view keeps the part of the
// shake that a critically damped second-order low-pass at corner_hz passes.
double expected_smooth_attenuation(double frequency_hz, double corner_hz);
// The library's smoothing corner for smooth_corner_chz 0, in 0.01 Hz.
constexpr int kDefaultSmoothCornerChz = 20;
// The expected residual of filter choice `mode` (0, 1 or kFilterSmooth).
double expected_for(const Scenario &s, int mode, int axis, double frequency_hz);

// One shake of a band through the closed loop, traced at a 5 x 3 grid of
// probes: what both the sweep and tune's timing estimate measure.
struct SinePointRun {
    Scenario scenario;  // the caller's, lasting the settling time and the measure
    std::unique_ptr<SyntheticMotion> motion;
    RunResult run;
    Camera camera;
    ProbeGrid grid;
    ViewSeries views;
    int first = 0;  // first frame measured, after the settling time
};

// `base` as it is (filter mode and all) with its duration set from the
// options; `axis` shakes at `frequency_hz` with the options' amplitude.
SinePointRun run_sine_point(const Scenario &base, int axis, double frequency_hz, const SweepOptions &options);

// Refuses frequencies outside 0.01 Hz to half the gyro rate, filter modes
// other than 0, 1 and smooth, unknown axes and amplitudes outside (0, 30] degrees.
// Throws std::runtime_error; run_sweep checks first.
void check_sweep_options(const Scenario &base, const SweepOptions &options);
std::vector<SweepPoint> run_sweep(const Scenario &base, const SweepOptions &options, const ProgressFn &progress = {});

}  // namespace eis_sim

#endif
