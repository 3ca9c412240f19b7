#include "shake_band.h"

#include <algorithm>
#include <cmath>

namespace eis_sim {

namespace {

struct Biquad {
    double b0, b1, b2, a1, a2;  // normalised by a0
};

// One second-order section of quality q by the bilinear transform.
Biquad section(double fc, double fs, bool high, double q) {
    const double w0 = 2.0 * M_PI * fc / fs;
    const double c = std::cos(w0), alpha = std::sin(w0) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    if (high) return {(1.0 + c) / 2.0 / a0, -(1.0 + c) / a0, (1.0 + c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
    return {(1.0 - c) / 2.0 / a0, (1.0 - c) / a0, (1.0 - c) / 2.0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
}

void run(const Biquad &f, std::vector<double> &x) {
    // The state starts at rest on the first value, as if the series had
    // always been there.
    const double x0 = x.empty() ? 0.0 : x.front();
    const double gain_dc = (f.b0 + f.b1 + f.b2) / (1.0 + f.a1 + f.a2);
    double x1 = x0, x2 = x0, y1 = gain_dc * x0, y2 = y1;
    for (double &v : x) {
        const double y = f.b0 * v + f.b1 * x1 + f.b2 * x2 - f.a1 * y1 - f.a2 * y2;
        x2 = x1;
        x1 = v;
        y2 = y1;
        y1 = y;
        v = y;
    }
}

// Forwards, backwards, on the series continued at both ends by its mirror
// image turned about the end value (continuous in value and slope).
std::vector<double> filtfilt(const std::vector<double> &v, const std::vector<Biquad> &sections, size_t pad) {
    const size_t n = v.size();
    if (n < 2 || sections.empty()) return v;
    pad = std::min(pad, n - 1);
    std::vector<double> x;
    x.reserve(n + 2 * pad);
    for (size_t k = pad; k >= 1; --k) x.push_back(2.0 * v.front() - v[k]);
    x.insert(x.end(), v.begin(), v.end());
    for (size_t k = 1; k <= pad; ++k) x.push_back(2.0 * v.back() - v[n - 1 - k]);
    for (const Biquad &f : sections) run(f, x);
    std::reverse(x.begin(), x.end());
    for (const Biquad &f : sections) run(f, x);
    std::reverse(x.begin(), x.end());
    return {x.begin() + static_cast<long>(pad), x.begin() + static_cast<long>(pad + n)};
}

// A fourth-order Butterworth filter as two sections: steep enough that a
// turn of 180 degrees over a few seconds leaves next to nothing above the
// band's lower edge.
void add_butterworth(std::vector<Biquad> &out, double fc, double fs, bool high) {
    out.push_back(section(fc, fs, high, 0.5411961));
    out.push_back(section(fc, fs, high, 1.3065630));
}

// The forward-backward pair squares the response, 1 / (1 + (f / fc)^8) for
// the low-pass, so its corner sits at edge / (sqrt 2 - 1)^(1/8) for 3 dB at
// the edge; the high-pass mirrors that.
const double kPairCorner = std::pow(std::sqrt(2.0) - 1.0, 0.125);

size_t pad_for(double fs, double lo_hz) { return static_cast<size_t>(std::ceil(3.0 * fs / lo_hz)); }

}  // namespace

std::vector<double> band_pass(const std::vector<double> &v, double fs, double lo_hz, double hi_hz) {
    std::vector<Biquad> sections;
    if (lo_hz > 0.0 && lo_hz * kPairCorner < 0.5 * fs) add_butterworth(sections, lo_hz * kPairCorner, fs, true);
    if (hi_hz / kPairCorner < 0.45 * fs) add_butterworth(sections, hi_hz / kPairCorner, fs, false);
    return filtfilt(v, sections, pad_for(fs, lo_hz > 0.0 ? lo_hz : hi_hz));
}

std::vector<double> low_pass(const std::vector<double> &v, double fs, double hz) {
    if (!(hz / kPairCorner < 0.45 * fs)) return v;
    std::vector<Biquad> sections;
    add_butterworth(sections, hz / kPairCorner, fs, false);
    return filtfilt(v, sections, pad_for(fs, hz));
}

std::vector<Angles> summed_turns(const std::vector<Quat> &q) {
    std::vector<Angles> out(q.size());
    for (size_t k = 1; k < q.size(); ++k) {
        const Angles d = body_turn(q[k - 1], q[k]);
        out[k] = {out[k - 1].yaw + d.yaw, out[k - 1].pitch + d.pitch, out[k - 1].roll + d.roll};
    }
    return out;
}

BandFigure band_figure(const std::vector<Quat> &attitude, double fs, double lo_hz, double hi_hz, size_t first,
                       double focal_px, double probe_radius2_px) {
    BandFigure out;
    const std::vector<Angles> sum = summed_turns(attitude);
    if (first >= sum.size()) return out;
    std::array<double, 3> ms{};
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<double> v;
        v.reserve(sum.size());
        for (const Angles &a : sum) v.push_back(axis == 0 ? a.yaw : axis == 1 ? a.pitch : a.roll);
        const std::vector<double> b = band_pass(v, fs, lo_hz, hi_hz);
        double s2 = 0.0;
        for (size_t k = first; k < b.size(); ++k) s2 += b[k] * b[k];
        ms[static_cast<size_t>(axis)] = s2 / static_cast<double>(b.size() - first);
        out.axis_deg[static_cast<size_t>(axis)] = std::sqrt(ms[static_cast<size_t>(axis)]) * 180.0 / M_PI;
    }
    out.rms_deg = std::sqrt(ms[0] + ms[1] + ms[2]) * 180.0 / M_PI;
    out.rms_px = std::sqrt(focal_px * focal_px * (ms[0] + ms[1]) + probe_radius2_px * ms[2]);
    return out;
}

std::array<double, 3> intended_motion_deg(const std::vector<Quat> &attitude, double fs, double lo_hz, size_t first) {
    std::array<double, 3> out{};
    const std::vector<Angles> sum = summed_turns(attitude);
    if (first >= sum.size()) return out;
    for (int axis = 0; axis < 3; ++axis) {
        std::vector<double> v;
        v.reserve(sum.size());
        for (const Angles &a : sum) v.push_back(axis == 0 ? a.yaw : axis == 1 ? a.pitch : a.roll);
        const std::vector<double> slow = low_pass(v, fs, lo_hz);
        const auto [lo, hi] = std::minmax_element(slow.begin() + static_cast<long>(first), slow.end());
        out[static_cast<size_t>(axis)] = (*hi - *lo) * 180.0 / M_PI;
    }
    return out;
}

}  // namespace eis_sim
