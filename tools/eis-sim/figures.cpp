/*
 * Reduces a finished run to a few quality figures, working from the warp jobs, the per-frame
 * jitter and the true and viewed angles. The functions are independent and keep no state. Series
 * of unequal length are compared over their common part, and the two angle figures return an empty
 * optional when the camera moved too little for a ratio to mean anything.
 */
#include "figures.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "renderer.h"
#include "shake_band.h"

namespace eis_sim {

std::vector<double> border_distance(const RunResult &run, const ViewSeries &views, const Scenario &s) {
    std::vector<double> out(static_cast<size_t>(run.frames), std::numeric_limits<double>::quiet_NaN());
    constexpr int kPerEdge = 32;
    const double w = s.output_width - 1.0, h = s.output_height - 1.0;
    const double pw = s.premain_width - 1.0, ph = s.premain_height - 1.0;
    for (int j = 0; j < run.frames; ++j) {
        const int shown = views.command_of_frame[static_cast<size_t>(j)];
        // A negative index means no command is shown yet, so the NaN set above stays.
        if (shown < 0) continue;
        const WarpJob &job = run.frame[static_cast<size_t>(shown)].job;
        double closest = std::numeric_limits<double>::infinity();
        // Keeps the smallest signed distance to the four sides; a point 3 pixels past the right
        // side contributes -3.
        auto reach = [&](double xo, double yo) {
            const Point2 p = map_output_point(job, xo, yo);
            closest = std::min({closest, p.x, p.y, pw - p.x, ph - p.y});
        };
        for (int i = 0; i <= kPerEdge; ++i) {
            const double u = static_cast<double>(i) / kPerEdge;
            reach(u * w, 0.0);
            reach(u * w, h);
            reach(0.0, u * h);
            reach(w, u * h);
        }
        out[static_cast<size_t>(j)] = closest;
    }
    return out;
}

int frames_worse_than_raw(const JitterStats &raw, const JitterStats &stab, int first, int end) {
    int n = 0;
    const size_t stop = std::min({stab.per_frame.size(), raw.per_frame.size(), static_cast<size_t>(std::max(end, 0))});
    // Both tests must hold: raw 0.4 and stabilised 0.8 fails the margin, raw 2.0 and stabilised
    // 2.8 fails the factor. A NaN fails the comparisons and is not counted.
    for (size_t j = static_cast<size_t>(std::max(first, 1)); j < stop; ++j)
        if (stab.per_frame[j] > kWorseFactor * raw.per_frame[j] &&
            stab.per_frame[j] > raw.per_frame[j] + kWorseMarginPx)
            ++n;
    return n;
}

std::optional<double> pan_lag(const std::vector<Angles> &truth, const std::vector<Angles> &view, double frame_rate,
                              double low_hz, int first) {
    const size_t n = std::min(truth.size(), view.size());
    if (n < 3) return std::nullopt;
    double num = 0.0, den = 0.0;
    int pan_frames = 0;
    // Yaw and pitch: a pan and a tilt.
    std::vector<std::vector<double>> slow_truth(2), slow_trail(2);
    for (int axis = 0; axis < 2; ++axis) {
        std::vector<double> t, d;
        t.reserve(n);
        d.reserve(n);
        for (size_t j = 0; j < n; ++j) {
            const double a = axis == 0 ? truth[j].yaw : truth[j].pitch;
            const double v = axis == 0 ? view[j].yaw : view[j].pitch;
            t.push_back(a);
            // The trailing angle, positive when the view is behind a rising true angle. It passes
            // through the same low-pass as the truth, so the two stay comparable in time.
            d.push_back(a - v);
        }
        slow_truth[static_cast<size_t>(axis)] = low_pass(t, frame_rate, low_hz);
        slow_trail[static_cast<size_t>(axis)] = low_pass(d, frame_rate, low_hz);
    }
    const double threshold = kPanRateDegS * M_PI / 180.0;
    // The central difference below reads j - 1 and j + 1, hence the start at 1 and the stop before
    // the last frame.
    for (size_t j = static_cast<size_t>(std::max(first, 1)); j + 1 < n; ++j) {
        double rate2 = 0.0, dot = 0.0;
        for (size_t axis = 0; axis < 2; ++axis) {
            const double rate = (slow_truth[axis][j + 1] - slow_truth[axis][j - 1]) * frame_rate / 2.0;
            rate2 += rate * rate;
            dot += slow_trail[axis][j] * rate;
        }
        // The speed combines yaw and pitch, so a diagonal move counts by its total rate.
        if (std::sqrt(rate2) < threshold) continue;
        ++pan_frames;
        num += dot;
        den += rate2;
    }
    if (pan_frames < kPanMinS * frame_rate || !(den > 0.0)) return std::nullopt;
    // Least-squares slope through the origin of trailing angle against rate: a steady 10 degrees
    // per second with the view 2 degrees behind gives 0.2 s.
    return num / den;
}

std::optional<double> android_roll_ratio(const std::vector<Angles> &truth, const std::vector<Angles> &view, int first) {
    const size_t n = std::min(truth.size(), view.size());
    const size_t b = static_cast<size_t>(std::max(first, 0));
    if (b >= n) return std::nullopt;
    double tlo = truth[b].roll, thi = tlo, vlo = view[b].roll, vhi = vlo;
    for (size_t j = b; j < n; ++j) {
        tlo = std::min(tlo, truth[j].roll);
        thi = std::max(thi, truth[j].roll);
        vlo = std::min(vlo, view[j].roll);
        vhi = std::max(vhi, view[j].roll);
    }
    // This also keeps the division below away from zero. A true swing of 10 degrees and a viewed
    // one of 2 give 0.2.
    if ((thi - tlo) * 180.0 / M_PI < kRollMinDeg) return std::nullopt;
    return (vhi - vlo) / (thi - tlo);
}

}  // namespace eis_sim
