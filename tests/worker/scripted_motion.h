// Scripted camera motion for the tests that drive the smoothing filter
// sample by sample: a hand's shake, and the gyro counts that a motion gives.
#ifndef EIS_TESTS_WORKER_SCRIPTED_MOTION_H
#define EIS_TESTS_WORKER_SCRIPTED_MOTION_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "channel/context.h"

namespace eis_test {

// Camera attitude by axis slot (radians) at time t (seconds).
using Motion = std::function<void(double t, double out[3])>;

// Shake of 0.3 degrees at 3 to 7 Hz on every axis, by axis slot (radians).
inline void shake(double t, double out[3]) {
    constexpr double deg = M_PI / 180.0;
    out[eis::AXIS_YAW] =
        0.3 * deg * std::sin(2 * M_PI * 3.1 * t) + 0.2 * deg * std::sin(2 * M_PI * 7.0 * t);
    out[eis::AXIS_PITCH] = 0.3 * deg * std::sin(2 * M_PI * 4.3 * t + 1.0);
    out[eis::AXIS_ROTATE] = 0.3 * deg * std::sin(2 * M_PI * 5.2 * t + 2.0);
}

// The gyro of a scripted motion: each sample's counts are the attitude's
// change over that sample as a rate, with the rounding error carried
// forward, so the integrated counts follow the attitude to within one count
// (rates beyond the 16-bit counts saturate, as a real gyro's do).
class ScriptedGyro {
public:
    ScriptedGyro(Motion motion, int gyro_rate, double lsb)
        : motion_(std::move(motion)), dt_(1.0 / gyro_rate), lsb_(lsb) {
        motion_(0.0, prev_);
    }

    // Fills the channel's batch with the n samples from sample k0 on and
    // appends the attitude at the end of each to `camera`.
    void fill(eis::eis_context_t &ctx, int k0, int n, std::vector<std::array<double, 3>> &camera) {
        constexpr double deg = M_PI / 180.0;
        ctx.sample_count = static_cast<uint16_t>(n);
        ctx.stats.sample_count = static_cast<uint32_t>(n);
        for (int i = 0; i < n; ++i) {
            double now[3];
            motion_((k0 + i + 1) * dt_, now);
            int16_t counts[3];
            for (int a = 0; a < 3; ++a) {
                const double want = (now[a] - prev_[a]) / dt_ / deg * lsb_ + carry_[a];
                counts[a] = static_cast<int16_t>(std::clamp(std::lround(want), -32768L, 32767L));
                carry_[a] = want - counts[a];
                prev_[a] = now[a];
            }
            eis_gyro_sample_t &s = ctx.stats.samples[i];
            s.gyro_z = counts[eis::AXIS_YAW];
            s.gyro_y = counts[eis::AXIS_PITCH];
            s.gyro_x = counts[eis::AXIS_ROTATE];
            camera.push_back({now[0], now[1], now[2]});
        }
    }

private:
    Motion motion_;
    double dt_;
    double lsb_;
    double carry_[3] = {};
    double prev_[3] = {};
};

}  // namespace eis_test

#endif  // EIS_TESTS_WORKER_SCRIPTED_MOTION_H
