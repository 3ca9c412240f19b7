#include "sweep.h"

#include <cmath>

#include "camera.h"
#include "metrics.h"

namespace eis_sim {

const char *axis_name(int axis) { return axis == kYaw ? "yaw" : axis == kPitch ? "pitch" : "roll"; }

double expected_attenuation(double f, int window, int gyro_rate) {
    const double fc = gyro_rate / (2.0 * M_PI * window);
    return 1.0 / std::sqrt(1.0 + (f / fc) * (f / fc));
}

std::vector<SweepPoint> run_sweep(const Scenario &base, const SweepOptions &o, const ProgressFn &progress) {
    std::vector<SweepPoint> out;
    const int total = static_cast<int>(o.frequencies.size() * o.axes.size() * o.filter_modes.size());
    int done = 0;
    for (int mode : o.filter_modes) {
        for (int axis : o.axes) {
            for (double f : o.frequencies) {
                Scenario s = base;
                s.filter_mode = mode;
                s.duration_s = o.settle_s + std::max(o.min_measure_s, o.periods / f);
                auto motion = make_single_axis_sine(axis, o.amplitude_deg * M_PI / 180.0, f);
                const RunResult run = run_closed_loop(s, *motion);
                const Camera camera(s);
                ProbeGrid grid;
                grid.cols = 5;
                grid.rows = 3;
                const ViewSeries views = trace_probes(run, camera, *motion, s.output_width, s.output_height, grid);
                const int first = static_cast<int>(std::ceil(o.settle_s * s.frame_rate));
                SweepPoint p;
                p.axis = axis;
                p.filter_mode = mode;
                p.frequency = f;
                const double raw = sine_amplitude(views.raw, f, first);
                const double stab = sine_amplitude(views.stabilised, f, first);
                p.raw_amplitude_px = raw / std::sqrt(static_cast<double>(grid.cols * grid.rows));
                p.measured = raw > 0.0 ? stab / raw : 0.0;
                p.expected = expected_attenuation(f, effective_filter_scale(s, axis), s.gyro_rate);
                p.frames = run.frames;
                for (const FrameRecord &fr : run.frame) p.sent += fr.sent ? 1 : 0;
                out.push_back(p);
                if (progress) progress(++done, total);
            }
        }
    }
    return out;
}

}  // namespace eis_sim
