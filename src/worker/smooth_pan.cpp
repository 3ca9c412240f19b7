// Pan detection and bias estimation of the smoothing filter.
#include "worker/smooth_pan.h"

#include <cmath>

namespace eis {

namespace {

constexpr double RAD_PER_DEG = 0.017453292519943295;

// The lasting rate: the bias-free rate through two first-order low-passes
// of this time constant each.  Short enough that a pan is seen within a
// fraction of a second, long enough that what it feeds forward carries next
// to nothing of a hand's shake (the view takes the fed rate through its
// damping, which attenuates the shake a further 2 w / (2 pi f)).
constexpr double PAN_TIME_S = 0.1;
// A pan has ended once the camera turns at less than this share of the
// lasting rate.
constexpr double PAN_END = 0.4;

// Two ways a lasting rate becomes a pan, the larger of the two fed forward.
//
// A fast pan: above FAST_START, fully above FAST_FULL, once the camera has
// turned FAST_TURN the same way (fully after twice that) and kept that
// sense at least FAST_HOLD_S (fully after twice that).  A pan at 10 degrees
// per second starts to be fed forward after about 0.2 s and fully after
// 0.4 s, before the view trails far enough into the bend toward the border
// to let the shake through.  A yaw swing as large as the room at 0.3 Hz
// barely reaches FAST_START, the shake of walking or running keeps its
// sense too briefly to build a lasting rate above it, and the hold keeps a
// turn of a tenth of a second from being taken for a pan.
constexpr double FAST_START = 5.0 * RAD_PER_DEG;
constexpr double FAST_FULL = 8.0 * RAD_PER_DEG;
constexpr double FAST_TURN = 1.0 * RAD_PER_DEG;
constexpr double FAST_HOLD_S = 0.15;
// A slow pan: above SLOW_START, fully above SLOW_FULL, once the rate has
// kept its sense SLOW_HOLD_S, fully after twice that.  A slow swing back and
// forth fed forward would run the view ahead of the camera at every turn;
// the hold is longer than the part of a slow swing's half cycle spent above
// SLOW_START.  Once kept, the sense stays kept while the lasting rate stays
// above KEEP_SHARE of SLOW_START: under a hand's shake a slow pan's lasting
// rate dips below the start now and then, and each dip would begin the hold
// again.
constexpr double SLOW_START = 2.0 * RAD_PER_DEG;
constexpr double SLOW_FULL = 3.0 * RAD_PER_DEG;
static_assert(FAST_START > SLOW_START, "the fast gate opens above the slow one");
constexpr double SLOW_HOLD_S = 1.0;
constexpr double KEEP_SHARE = 0.5;
// A lasting turn is under way above SLOW_START, fully above TURN_FULL, once
// it has kept its sense TURN_HOLD_S, fully after twice that: long enough
// that a hand's framing moves and a walk's sway do not count, far shorter
// than the slow pan's hold.
constexpr double TURN_FULL = 4.0 * RAD_PER_DEG;
constexpr double TURN_HOLD_S = 0.3;

// The bias estimate follows the measured rate with this time constant while
// the camera holds still: while the bias-free rate, through two low-passes
// of STILL_TIME_S each, stays below BIAS_RATE_LIMIT.  Those low-passes are
// far slower than the pan detector's, so that a hand's shake does not take
// the rate across the limit within its cycle: a bias learnt only in some
// phases of the shake would carry part of the shake's rate.
constexpr double BIAS_TIME_S = 20.0;
constexpr double STILL_TIME_S = 0.25;
constexpr double BIAS_RATE_LIMIT = 1.0 * RAD_PER_DEG;

// The camera's rate with the shake mostly removed: a first-order low-pass
// of this time constant (rate_lp), which bounds the view's rate, and a
// second stage after it (rate_now), steady enough under shake to tell when
// a pan has ended.
constexpr double RATE_TIME_S = 0.08;

// The trail: the correction through a first-order low-pass of this time
// constant, which keeps how far the view trails the camera and drops most
// of the shake the correction holds.
constexpr double TRAIL_TIME_S = 0.1;

// The share of the lasting rate a gate lets through: 0 below start, 1 above
// full, smooth between.
double gate(double lasting, double start, double full) {
    return smoothstep((std::fabs(lasting) - start) / (full - start));
}
// 0 until the time (or the turn) kept in one sense reaches hold, 1 from
// twice hold on, smooth between.
double held_for(double kept, double hold) { return smoothstep((std::fabs(kept) - hold) / hold); }

}  // namespace

double lasting_turn(const smooth_state_t &st, int a) {
    // The gate is shut up to SLOW_START, whatever the hold.
    if (a == AXIS_ROTATE || !(std::fabs(st.pan_lp[1][a]) > SLOW_START)) return 0.0;
    return gate(st.pan_lp[1][a], SLOW_START, TURN_FULL) * held_for(st.pan_time[a], TURN_HOLD_S);
}

rate_alphas_t rate_alphas(double dt) {
    return {dt / (PAN_TIME_S + dt), dt / (BIAS_TIME_S + dt), dt / (RATE_TIME_S + dt),
            dt / (TRAIL_TIME_S + dt), dt / (STILL_TIME_S + dt)};
}

void track_camera_rate(smooth_state_t &st, const double turn[3], const double correction[3],
                       double dt, const rate_alphas_t &k, double rate[3], double pan[3]) {
    const double pan_alpha = k.pan;
    const double bias_alpha = k.bias;
    const double rate_alpha = k.rate;
    const double trail_alpha = k.trail;
    const double still_alpha = k.still;
    for (int a = 0; a < 3; ++a) {
        const double measured = turn[a] / dt;
        rate[a] = measured - st.bias[a];
        st.pan_lp[0][a] += pan_alpha * (rate[a] - st.pan_lp[0][a]);
        st.pan_lp[1][a] += pan_alpha * (st.pan_lp[0][a] - st.pan_lp[1][a]);
        st.rate_lp[a] += rate_alpha * (rate[a] - st.rate_lp[a]);
        st.rate_now[a] += rate_alpha * (st.rate_lp[a] - st.rate_now[a]);
        st.trail[a] += trail_alpha * (correction[a] - st.trail[a]);
        st.still_lp[0][a] += still_alpha * (rate[a] - st.still_lp[0][a]);
        st.still_lp[1][a] += still_alpha * (st.still_lp[0][a] - st.still_lp[1][a]);
        // When the camera slows below PAN_END of the lasting rate, the
        // detector lets go at once instead of carrying the view on.
        const double sense = st.pan_lp[1][a] >= 0.0 ? 1.0 : -1.0;
        if (sense * st.rate_now[a] < PAN_END * std::fabs(st.pan_lp[1][a]))
            st.pan_lp[0][a] = st.pan_lp[1][a] = st.rate_now[a];
        const double lasting = st.pan_lp[1][a];
        // How long, and how far, the lasting rate has kept its sense.
        const double keep_above = st.pan_time[a] != 0.0 ? KEEP_SHARE * SLOW_START : SLOW_START;
        const bool kept = std::fabs(lasting) > keep_above && st.pan_time[a] * lasting >= 0.0;
        st.pan_time[a] = kept ? st.pan_time[a] + (lasting > 0.0 ? dt : -dt) : 0.0;
        st.pan_turn[a] = kept ? st.pan_turn[a] + rate[a] * dt : 0.0;
        // Nobody pans by rolling the camera: roll follows by the pull alone.
        // Both gates are shut up to SLOW_START (FAST_START lies above it), so
        // a camera that holds still or shakes weighs no gate.
        double share = 0.0;
        if (a != AXIS_ROTATE && std::fabs(lasting) > SLOW_START) {
            const double fast = gate(lasting, FAST_START, FAST_FULL) *
                                std::min(held_for(st.pan_time[a], FAST_HOLD_S),
                                         held_for(st.pan_turn[a], FAST_TURN));
            const double slow =
                gate(lasting, SLOW_START, SLOW_FULL) * held_for(st.pan_time[a], SLOW_HOLD_S);
            share = std::max(fast, slow);
        }
        pan[a] = a == AXIS_ROTATE ? 0.0 : lasting * share;
        // Learnt from the measured rate, so what is already learnt does not
        // hide, and only while the camera holds still on that axis.
        if (std::fabs(st.still_lp[1][a]) < BIAS_RATE_LIMIT)
            st.bias[a] += bias_alpha * (measured - st.bias[a]);
    }
}

}  // namespace eis
