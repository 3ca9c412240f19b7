#include <algorithm>
#include <cmath>

#include "gyro_bias.h"
#include "gyro_log.h"

namespace eis_sim {

ReplayMotion::ReplayMotion(const RateLog &log, const int axis_sign[3], LogBias mode) {
    const BiasEstimate bias = estimate_gyro_bias(log, mode);
    bias_ = bias.rate;
    bias_source_ = bias.source;
    // Trapezoids of the bias-free rate, each a small body turn: multiplied
    // onto the attitude from the right, and summed axis by axis for at().
    // Axis x is roll, y pitch, z yaw; the signs map the sensor back onto the
    // attitude.
    Angles a;
    Quat q;
    const double t0 = log.time.empty() ? 0.0 : log.time.front();
    for (size_t i = 0; i < log.time.size(); ++i) {
        if (i > 0) {
            const double dt = log.time[i] - log.time[i - 1];
            double mean[3];
            for (size_t k = 0; k < 3; ++k) mean[k] = 0.5 * (log.rate[i - 1][k] + log.rate[i][k]) - bias_[k];
            const Angles turn{axis_sign[2] * mean[2] * dt, axis_sign[1] * mean[1] * dt, axis_sign[0] * mean[0] * dt};
            a.yaw += turn.yaw;
            a.pitch += turn.pitch;
            a.roll += turn.roll;
            q = normalised(q * quat_of_rotation_vector(camera_vector_of(turn)));
        }
        time_.push_back(log.time[i] - t0);
        angle_.push_back(a);
        attitude_.push_back(q);
    }
}

Angles ReplayMotion::at(double t) const {
    if (time_.empty()) return {};
    if (t <= time_.front()) return angle_.front();
    if (t >= time_.back()) return angle_.back();
    const size_t k = static_cast<size_t>(std::upper_bound(time_.begin(), time_.end(), t) - time_.begin());
    const double u = (t - time_[k - 1]) / (time_[k] - time_[k - 1]);
    const Angles &a = angle_[k - 1], &b = angle_[k];
    return {a.yaw + (b.yaw - a.yaw) * u, a.pitch + (b.pitch - a.pitch) * u, a.roll + (b.roll - a.roll) * u};
}

Quat ReplayMotion::orientation(double t) const {
    if (time_.empty()) return {};
    if (t <= time_.front()) return attitude_.front();
    if (t >= time_.back()) return attitude_.back();
    const size_t k = static_cast<size_t>(std::upper_bound(time_.begin(), time_.end(), t) - time_.begin());
    const double u = (t - time_[k - 1]) / (time_[k] - time_[k - 1]);
    return slerp(attitude_[k - 1], attitude_[k], u);
}

}  // namespace eis_sim
