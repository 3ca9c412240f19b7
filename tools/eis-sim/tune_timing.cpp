#include "tune_timing.h"

#include <algorithm>
#include <cmath>
#include <complex>

#include "camera.h"
#include "metrics.h"
#include "sim_run.h"

namespace eis_sim {

namespace {

using Phasor = std::complex<double>;

Phasor probe_phasor(const ProbeSeries &s, int p, int k, double w, int first) {
    std::vector<double> t, v;
    for (int j = std::max(first, 0); j < s.frames; ++j) {
        t.push_back(s.time[s.index(j, p)]);
        v.push_back(s.at(j, p)[static_cast<size_t>(k)]);
    }
    return fit_phasor(t, v, w);
}

// For each row of probes, the sum over its probes and components of the
// correction's phasor times the conjugate of the raw motion's: its argument
// is the correction's phase against the picture's motion, weighted by how
// much each probe moves.  `place` is where in the readout the row's source
// lies (0 first line, 1 last), from the camera's own row times.
struct RowPhasors {
    std::vector<Phasor> z;
    std::vector<double> place;
};

RowPhasors correction_against_raw(const Scenario &base, int axis, double f, const SweepOptions &o) {
    const SinePointRun point = run_sine_point(base, axis, f, o);
    const Camera &camera = point.camera;
    const ViewSeries &views = point.views;
    const ProbeGrid &grid = point.grid;
    const int first = point.first;
    const double w = 2.0 * M_PI * f;
    RowPhasors out;
    out.z.assign(static_cast<size_t>(grid.rows), 0.0);
    out.place.assign(static_cast<size_t>(grid.rows), 0.0);
    const int at = std::clamp(first, 0, std::max(views.raw.frames - 1, 0));
    const double readout = camera.true_readout();
    for (int p = 0; p < views.raw.probes; ++p) {
        const size_t row = static_cast<size_t>(p / grid.cols);
        if (views.raw.frames > 0 && readout > 0.0)
            out.place[row] = (views.raw.time[views.raw.index(at, p)] - camera.row_time(at, 0.0)) / readout;
        for (int k = 0; k < 2; ++k) {
            const Phasor raw = probe_phasor(views.raw, p, k, w, first);
            const Phasor stab = probe_phasor(views.stabilised, p, k, w, first);
            out.z[row] += (raw - stab) * std::conj(raw);
        }
    }
    return out;
}

// A late correction turns its phasor back: e^{-i w d}.
double lag_of(const Phasor &z, const Phasor &reference, double f) {
    return -std::arg(z * std::conj(reference)) / (2.0 * M_PI * f);
}

// Least-squares slope of y over x; 0 when x does not vary.
double slope(const std::vector<double> &x, const std::vector<double> &y) {
    const size_t n = x.size();
    if (n < 2) return 0.0;
    double mx = 0.0, my = 0.0;
    for (size_t i = 0; i < n; ++i) {
        mx += x[i] / static_cast<double>(n);
        my += y[i] / static_cast<double>(n);
    }
    double sxy = 0.0, sxx = 0.0;
    for (size_t i = 0; i < n; ++i) {
        sxy += (x[i] - mx) * (y[i] - my);
        sxx += (x[i] - mx) * (x[i] - mx);
    }
    return sxx > 0.0 ? sxy / sxx : 0.0;
}

double mean_of(const std::vector<double> &v) {
    double sum = 0.0;
    for (double x : v) sum += x;
    return v.empty() ? 0.0 : sum / static_cast<double>(v.size());
}

double spread_of(const std::vector<double> &v, double mean) {
    double spread = 0.0;
    for (double x : v) spread = std::max(spread, std::fabs(x - mean));
    return spread;
}

}  // namespace

TimingEstimate estimate_timing(const Scenario &base, const SweepOptions &band) {
    Scenario real = base;
    real.exposure_centre = true;
    real.gyro_sample_offset = 0;
    Scenario reference = real;
    reference.true_gyro_latency_ms = 0.0;
    reference.true_readout_ms = 0.0;
    reference.true_gyro_rate_error_percent = 0.0;

    std::vector<double> lags, mismatches;
    for (int mode : band.filter_modes)
        for (int axis : band.axes)
            for (double f : band.frequencies) {
                real.filter_mode = reference.filter_mode = mode;
                const RowPhasors rows = correction_against_raw(real, axis, f, band);
                const RowPhasors ref_rows = correction_against_raw(reference, axis, f, band);
                Phasor z = 0.0, zr = 0.0;
                for (const Phasor &p : rows.z) z += p;
                for (const Phasor &p : ref_rows.z) zr += p;
                if (std::abs(z) == 0.0 || std::abs(zr) == 0.0) continue;
                lags.push_back(lag_of(z, zr, f));
                // The places come from the reference, whose rows are read
                // out at the set-up's line time.
                std::vector<double> place, row_lag;
                for (size_t k = 0; k < rows.z.size(); ++k) {
                    if (std::abs(rows.z[k]) == 0.0 || std::abs(ref_rows.z[k]) == 0.0) continue;
                    place.push_back(ref_rows.place[k]);
                    row_lag.push_back(lag_of(rows.z[k], ref_rows.z[k], f));
                }
                if (place.size() >= 2) mismatches.push_back(slope(place, row_lag));
            }
    TimingEstimate e;
    const Camera camera(base);
    e.true_readout_ms = camera.true_readout() * 1e3;
    e.told_readout_ms = camera.told_readout() * 1e3;
    if (lags.empty()) return e;
    const double mean = mean_of(lags);
    e.lag_ms = mean * 1e3;
    e.lag_spread_ms = spread_of(lags, mean) * 1e3;
    e.offset = static_cast<int>(std::lround(mean * base.gyro_rate));
    const double mismatch = mean_of(mismatches);
    e.readout_mismatch_ms = mismatch * 1e3;
    e.readout_mismatch_spread_ms = spread_of(mismatches, mismatch) * 1e3;
    return e;
}

}  // namespace eis_sim
