// Pan detection and bias estimation of the smoothing filter.
#include "worker/smooth_pan.h"

#include <cmath>

namespace eis {

namespace {

constexpr double RAD_PER_DEG = 0.017453292519943295;

// Pan detection: the bias-free rate through two first-order low-passes of
// this time constant each, fed forward fully above PAN_FULL and not at all
// below PAN_START (between them smoothly).  Shake has no lasting rate, so it
// stays far below the start; slow framing moves stay below it too.
constexpr double PAN_TIME_S = 0.25;
constexpr double PAN_START = 2.0 * RAD_PER_DEG;
constexpr double PAN_FULL = 6.0 * RAD_PER_DEG;
constexpr double PAN_END = 0.4;
// A rate is fed forward once it has kept its sense for PAN_HOLD_S, fully
// after twice that.
constexpr double PAN_HOLD_S = 1.0;

// The bias estimate follows the measured rate with this time constant while
// the lasting rate stays below BIAS_RATE_LIMIT: far slower than any motion
// worth keeping.
constexpr double BIAS_TIME_S = 20.0;
constexpr double BIAS_RATE_LIMIT = 1.0 * RAD_PER_DEG;

// The camera's rate with the shake mostly removed: a first-order low-pass
// of this time constant.  It bounds the view's rate and tells when a pan
// has ended.
constexpr double RATE_TIME_S = 0.08;

// The fraction of the pan detector's rate that is fed forward.
double pan_weight(double rate) {
    return smoothstep((std::fabs(rate) - PAN_START) / (PAN_FULL - PAN_START));
}

}  // namespace

void track_camera_rate(smooth_state_t &st, const double turn[3], double dt, double rate[3],
                       double pan[3]) {
    const double pan_alpha = dt / (PAN_TIME_S + dt);
    const double bias_alpha = dt / (BIAS_TIME_S + dt);
    const double rate_alpha = dt / (RATE_TIME_S + dt);
    for (int a = 0; a < 3; ++a) {
        const double measured = turn[a] / dt;
        rate[a] = measured - st.bias[a];
        st.pan_lp[0][a] += pan_alpha * (rate[a] - st.pan_lp[0][a]);
        st.pan_lp[1][a] += pan_alpha * (st.pan_lp[0][a] - st.pan_lp[1][a]);
        st.rate_lp[a] += rate_alpha * (rate[a] - st.rate_lp[a]);
        // A pan has ended once the camera turns at less than half its rate:
        // the detector lets go at once instead of carrying the view on.
        const double sense = st.pan_lp[1][a] >= 0.0 ? 1.0 : -1.0;
        if (sense * st.rate_lp[a] < PAN_END * std::fabs(st.pan_lp[1][a]))
            st.pan_lp[0][a] = st.pan_lp[1][a] = st.rate_lp[a];
        const double lasting = st.pan_lp[1][a];
        // A pan is a rate that keeps its sense: a slow swing back and forth
        // fed forward would run the view ahead of the camera at every turn.
        const bool kept = std::fabs(lasting) > PAN_START && st.pan_time[a] * lasting >= 0.0;
        st.pan_time[a] = kept ? st.pan_time[a] + (lasting > 0.0 ? dt : -dt) : 0.0;
        const double held = smoothstep((std::fabs(st.pan_time[a]) - PAN_HOLD_S) / PAN_HOLD_S);
        // Nobody pans by rolling the camera: roll follows by the pull alone.
        pan[a] = a == AXIS_ROTATE ? 0.0 : lasting * pan_weight(lasting) * held;
        // Learnt from the measured rate, so what is already learnt does not
        // hide, and only while the camera holds still on that axis.
        if (std::fabs(lasting) < BIAS_RATE_LIMIT)
            st.bias[a] += bias_alpha * (measured - st.bias[a]);
    }
}

}  // namespace eis
