/*
 * Measures how much of a pure sine shake survives stabilisation and sets it beside the value
 * theory predicts. run_sweep checks the options, then walks filter modes, axes and frequencies,
 * giving each combination its own closed-loop run through run_sine_point. That function returns
 * the run together with the scenario, motion, camera and probe traces, from which run_sweep fits
 * the amplitudes and takes the summary figures. The prediction comes from a separate formula for
 * the smoothing filter and for the other modes.
 */
#include "sweep.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <utility>

namespace eis_sim {

const char *axis_name(int axis) { return axis == kYaw ? "yaw" : axis == kPitch ? "pitch" : "roll"; }

double expected_attenuation(double f, int window, int gyro_rate) {
    // A window of 200 samples at 1000 Hz puts the corner at about 0.8 Hz; a shake at the corner
    // keeps 0.707 of its amplitude.
    const double fc = gyro_rate / (2.0 * M_PI * window);
    return 1.0 / std::sqrt(1.0 + (f / fc) * (f / fc));
}

double expected_smooth_attenuation(double f, double corner_hz) {
    const double x = f / corner_hz;
    return 1.0 / (1.0 + x * x);
}

double expected_for(const Scenario &s, int mode, int axis, double f) {
    if (mode == kFilterSmooth) {
        // Zero selects the default of 20, a corner of 0.2 Hz, where a 1 Hz shake is expected to
        // keep 1 / 26 of its amplitude.
        const int chz = s.smooth_corner_chz != 0 ? s.smooth_corner_chz : kDefaultSmoothCornerChz;
        return expected_smooth_attenuation(f, chz / 100.0);
    }
    return expected_attenuation(f, effective_filter_scale(s, axis), s.gyro_rate);
}

bool frame_sampling_blind(double f, double frame_rate) {
    const double half = frame_rate / 2.0;
    // k is held at 1 or more, since a slow shake would otherwise round to multiple 0 and be
    // flagged. At 30 fps, 30 Hz gives k = 2 and is flagged, while 14 Hz lies exactly 1 Hz from 15
    // and is not.
    const double k = std::max(1.0, std::round(f / half));
    return std::fabs(f - k * half) < kFrameSamplingBlindHz;
}

void check_sweep_options(const Scenario &base, const SweepOptions &o) {
    auto refuse = [](const std::string &what) { throw std::runtime_error("sweep: " + what); };
    if (o.frequencies.empty() || o.axes.empty() || o.filter_modes.empty())
        refuse("needs frequencies, axes and filter modes");
    // The gyro must sample the shake; the amplitude fit at the known
    // frequency copes with shakes faster than half the frame rate.
    const double highest = base.gyro_rate / 2.0;
    for (double f : o.frequencies)
        if (!(f >= 0.01 && f <= highest))
            refuse("frequency " + std::to_string(f) + " Hz outside 0.01 to " + std::to_string(highest) + " Hz");
    for (int a : o.axes)
        if (a != kYaw && a != kPitch && a != kRoll) refuse("unknown axis " + std::to_string(a));
    for (int m : o.filter_modes)
        if (m != EIS_FILTER_ACTION && m != EIS_FILTER_STATIONARY && m != kFilterSmooth)
            refuse("filter mode " + filter_mode_name(m) + " is not 0, 1 or smooth");
    if (!(o.amplitude_deg > 0.0 && o.amplitude_deg <= 30.0)) refuse("amplitude must be above 0 and at most 30 degrees");
}

SinePointRun run_sine_point(const Scenario &base, int axis, double f, const SweepOptions &o) {
    Scenario s = base;
    // With the default options 0.5 Hz needs 8 s for its four periods, so the run lasts 8.5 s; 10
    // Hz needs only 0.4 s and gets the 2 s minimum.
    s.duration_s = o.settle_s + std::max(o.min_measure_s, o.periods / f);
    auto motion = make_single_axis_sine(axis, o.amplitude_deg * M_PI / 180.0, f);
    RunResult run = run_closed_loop(s, *motion);
    Camera camera(s);
    ProbeGrid grid;
    grid.cols = 5;
    grid.rows = 3;
    ViewSeries views = trace_probes(run, camera, *motion, s.output_width, s.output_height, grid);
    // Rounded up so that no frame from before the end of settling is measured: 0.5 s at 25 fps
    // gives frame 13.
    const int first = static_cast<int>(std::ceil(o.settle_s * s.frame_rate));
    // The moves come last because the run, the camera, the traces and the first frame are all
    // worked out from s and the motion.
    return SinePointRun{std::move(s), std::move(motion), std::move(run), std::move(camera),
                        grid,         std::move(views),  first};
}

std::vector<SweepPoint> run_sweep(const Scenario &base, const SweepOptions &o, const ProgressFn &progress) {
    check_sweep_options(base, o);
    std::vector<SweepPoint> out;
    const int total = static_cast<int>(o.frequencies.size() * o.axes.size() * o.filter_modes.size());
    int done = 0;
    for (int mode : o.filter_modes) {
        for (int axis : o.axes) {
            for (double f : o.frequencies) {
                Scenario with_mode = base;
                with_mode.filter_mode = mode;
                const SinePointRun point = run_sine_point(with_mode, axis, f, o);
                const Scenario &s = point.scenario;
                const RunResult &run = point.run;
                const ViewSeries &views = point.views;
                const ProbeGrid &grid = point.grid;
                const int first = point.first;
                SweepPoint p;
                p.axis = axis;
                p.filter_mode = mode;
                p.frequency = f;
                const double raw = sine_amplitude(views.raw, f, first);
                const double stab = sine_amplitude(views.stabilised, f, first);
                // The probe-count scaling applies to the reported pixels only; it would cancel in
                // the ratio below.
                p.raw_amplitude_px = raw / std::sqrt(static_cast<double>(grid.cols * grid.rows));
                p.measured = raw > 0.0 ? stab / raw : 0.0;
                p.expected = expected_for(s, mode, axis, f);
                p.frame_sampling_blind = frame_sampling_blind(f, s.frame_rate);
                p.frames = run.frames;
                for (const FrameRecord &fr : run.frame) p.sent += fr.sent ? 1 : 0;
                // The summary takes its warm-up from the scenario, so a copy carries the settling
                // time and the figures cover the same stretch as the amplitudes.
                Scenario settled = s;
                settled.warmup_s = o.settle_s;
                const Summary sum = summarize(run, views, point.camera, *point.motion, settled);
                p.border_closest_px = sum.border_closest_px.value_or(std::nan(""));
                p.margin_alarms = sum.counts.margin_alarms;
                p.frames_worse_than_raw = sum.frames_worse_than_raw;
                out.push_back(p);
                // Progress counts finished runs, not frames: the default options make 2 x 3 x 16 =
                // 96.
                if (progress) progress(++done, total);
            }
        }
    }
    return out;
}

}  // namespace eis_sim
