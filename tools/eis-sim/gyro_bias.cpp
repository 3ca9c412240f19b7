/*
 * Estimates the constant rate a gyro shows at rest, leaving the log itself unchanged. Depending on
 * the mode it averages the whole log over time, or slides half-overlapping windows along it, marks
 * the samples of those that still_window accepts and averages the marked ones. The times must
 * increase, as the window search only moves forward.
 */
#include "gyro_bias.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <vector>

namespace eis_sim {

namespace {

std::string seconds(double s) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f s", s);
    return buf;
}

// Samples [b, e) of the log: is the camera still there?
bool still_window(const RateLog &log, size_t b, size_t e) {
    if (e - b < 3) return false;
    // One restless axis is enough to reject the window.
    for (size_t axis = 0; axis < 3; ++axis) {
        double mean = 0.0;
        for (size_t k = b; k < e; ++k) mean += log.rate[k][axis];
        mean /= static_cast<double>(e - b);
        if (std::fabs(mean) > kLargestBiasRadS) return false;
        // The angle the rate less its mean sweeps, and its spread.
        std::vector<double> angle(e - b, 0.0);
        for (size_t k = b + 1; k < e; ++k)
            angle[k - b] = angle[k - b - 1] +
                           (0.5 * (log.rate[k][axis] + log.rate[k - 1][axis]) - mean) * (log.time[k] - log.time[k - 1]);
        // The spread is taken about the mean angle, as the starting angle of zero is arbitrary. A
        // 1 Hz sway of 0.01 rad/s swings 0.091 degrees, 0.064 RMS, and passes; one of 0.02 rad/s
        // gives 0.129 and fails.
        double m = 0.0, m2 = 0.0;
        for (double a : angle) m += a;
        m /= static_cast<double>(angle.size());
        for (double a : angle) m2 += (a - m) * (a - m);
        if (std::sqrt(m2 / static_cast<double>(angle.size())) * 180.0 / M_PI > kStillAngleRmsDeg) return false;
    }
    return true;
}

}  // namespace

LogBias log_bias_of(const std::string &name) {
    if (name == "still") return LogBias::still;
    if (name == "mean") return LogBias::mean;
    if (name == "none") return LogBias::none;
    throw std::invalid_argument("log bias '" + name + "' is not still, mean or none");
}

BiasEstimate estimate_gyro_bias(const RateLog &log, LogBias mode) {
    BiasEstimate out;
    const size_t n = log.time.size();
    if (mode == LogBias::none || n < 2) {
        out.source = "not estimated (log_bias none)";
        return out;
    }
    const double length = log.time.back() - log.time.front();
    if (mode == LogBias::mean) {
        // Time-weighted, so a gap in the log does not tilt the mean.
        for (size_t k = 1; k < n; ++k)
            for (size_t a = 0; a < 3; ++a)
                out.rate[a] += 0.5 * (log.rate[k][a] + log.rate[k - 1][a]) * (log.time[k] - log.time[k - 1]);
        for (double &r : out.rate) r /= length;
        out.still_s = length;
        out.source = "the mean rate of the whole log (log_bias mean)";
        return out;
    }

    std::vector<bool> still(n, false);
    // A shorter log is judged as one window of its full length.
    const double window = std::min(kStillWindowS, length);
    size_t b = 0;
    for (int w = 0;; ++w) {
        const double start = log.time.front() + 0.5 * window * w;
        // In a log of 2.2 s the windows start at 0, 0.5 and 1.0 s; the next would end at 2.5 s, so
        // the last 0.2 s are not judged.
        if (start + window > log.time.back() + 1e-9) break;
        while (b < n && log.time[b] < start) ++b;
        // The end restarts from b because neighbouring windows share samples.
        size_t e = b;
        while (e < n && log.time[e] <= start + window + 1e-9) ++e;
        if (still_window(log, b, e))
            for (size_t k = b; k < e; ++k) still[k] = true;
    }
    size_t count = 0;
    // Going by marks counts a sample once even when two windows cover it. Only intervals with both
    // ends marked add to the still time.
    for (size_t k = 0; k < n; ++k) {
        if (!still[k]) continue;
        ++count;
        for (size_t a = 0; a < 3; ++a) out.rate[a] += log.rate[k][a];
        if (k > 0 && still[k - 1]) out.still_s += log.time[k] - log.time[k - 1];
    }
    if (count == 0) {
        out.source = "no still part found, so none removed";
        return out;
    }
    for (double &r : out.rate) r /= static_cast<double>(count);
    out.source = count == n ? "the log is still throughout: its mean rate"
                            : "the still parts of the log, " + seconds(out.still_s) + " of " + seconds(length);
    return out;
}

}  // namespace eis_sim
