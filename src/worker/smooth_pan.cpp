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
// sense at least FAST_HOLD_S (fully after twice that).  A yaw swing as large
// as the room at 0.3 Hz barely reaches FAST_START, the shake of running
// keeps its sense too briefly to build a lasting rate above it, and the hold
// keeps a turn of a tenth of a second from being taken for a pan.
//
// A turn that is no sway (see SWAY_HOLD_S) is fed after FRESH_HOLD_S
// instead (fully after twice that), up to FRESH_MAX, while the camera still
// turns as fast as its lasting rate, which lags it (fully from
// FRESH_TURNING of it on, through rate_lp): a pan at 10 degrees per second
// from rest is then fed from about 0.16 s on and fully from 0.25 s, before
// the view trails far into the bend toward the border, where the shake
// comes through.  A jolt of a tenth of a second is over within the short
// hold, and the camera then turns far slower than the lasting rate: it is
// left to the long hold, and what the short one fed of it is small enough
// that the view does not run on past the camera's new attitude.
constexpr double FAST_START = 5.0 * RAD_PER_DEG;
constexpr double FAST_FULL = 8.0 * RAD_PER_DEG;
constexpr double FAST_TURN = 1.0 * RAD_PER_DEG;
constexpr double FAST_HOLD_S = 0.15;
constexpr double FRESH_HOLD_S = 0.08;
constexpr double FRESH_MAX = 12.0 * RAD_PER_DEG;
constexpr double FRESH_TURNING = 0.8;
// A walk's sway turns the camera for half a second one way and then as far
// back: its lasting rate reaches FAST_START, but only ever after one the
// other way.  A turn whose lasting rate, the other way, has lately reached
// SWAY_SHARE[0] of its own (fully SWAY_SHARE[1]) is held up to SWAY_HOLD_S
// before it is fed, longer than the part of a sway's half cycle spent above
// FAST_START.  The peaks each way fade over SWAY_MEMORY_S, about one sway
// cycle.  A pan from rest or from a hand's shake has no such peak behind it,
// and a turn far faster than the sway before it (a walker turning round) is
// fed as soon as a pan is.
constexpr double SWAY_HOLD_S = 0.3;
constexpr double SWAY_MEMORY_S = 1.0;
constexpr double SWAY_SHARE[2] = {0.2, 0.5};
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

double sway(const smooth_state_t &st, int a) {
    const double lasting = st.pan_lp[1][a];
    if (!(std::fabs(lasting) > 0.0)) return 0.0;
    const double other_way = lasting >= 0.0 ? st.pan_sway[1][a] : st.pan_sway[0][a];
    return smoothstep((other_way / std::fabs(lasting) - SWAY_SHARE[0]) /
                      (SWAY_SHARE[1] - SWAY_SHARE[0]));
}

double lasting_turn(const smooth_state_t &st, int a) {
    // The gate is shut up to SLOW_START, whatever the hold.
    if (a == AXIS_ROTATE || !(std::fabs(st.pan_lp[1][a]) > SLOW_START)) return 0.0;
    return gate(st.pan_lp[1][a], SLOW_START, TURN_FULL) * held_for(st.pan_time[a], TURN_HOLD_S);
}

rate_alphas_t rate_alphas(double dt) {
    return {dt / (PAN_TIME_S + dt), dt / (BIAS_TIME_S + dt), dt / (RATE_TIME_S + dt),
            dt / (TRAIL_TIME_S + dt), dt / (STILL_TIME_S + dt)};
}

void remember_sway(smooth_state_t &st, double seconds) {
    const double keep = std::exp(-seconds / SWAY_MEMORY_S);
    for (const int a : {AXIS_YAW, AXIS_PITCH}) {
        const double lasting = st.pan_lp[1][a];
        st.pan_sway[0][a] = std::max(keep * st.pan_sway[0][a], lasting);
        st.pan_sway[1][a] = std::max(keep * st.pan_sway[1][a], -lasting);
    }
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
        double fed = 0.0;  // the rate fed forward, in the lasting rate's sense
        const double speed = std::fabs(lasting);
        if (a != AXIS_ROTATE && speed > SLOW_START) {
            fed = speed * gate(lasting, SLOW_START, SLOW_FULL) *
                  held_for(st.pan_time[a], SLOW_HOLD_S);
            if (speed > FAST_START) {
                const double fast_gate = gate(lasting, FAST_START, FAST_FULL);
                const double turned = held_for(st.pan_turn[a], FAST_TURN);
                double fast = fast_gate * turned;
                // Every hold is over once the sense has been kept twice the
                // longest: only a turn still within it weighs a sway, and the
                // short hold feeds more than the long one only while that is
                // not over.
                const double kept_s = std::fabs(st.pan_time[a]);
                if (kept_s < 2.0 * SWAY_HOLD_S) {
                    const double swaying = sway(st, a);
                    const double hold = FAST_HOLD_S + (SWAY_HOLD_S - FAST_HOLD_S) * swaying;
                    if (kept_s < 2.0 * hold) {
                        fast = fast_gate * std::min(held_for(kept_s, hold), turned);
                        const double along = lasting >= 0.0 ? st.rate_lp[a] : -st.rate_lp[a];
                        const double turning =
                            smoothstep((along / speed - FRESH_TURNING) / (1.0 - FRESH_TURNING));
                        const double fresh = fast_gate * (1.0 - swaying) * turning *
                                             std::min(held_for(kept_s, FRESH_HOLD_S), turned);
                        fed = std::max(fed, std::min(speed, FRESH_MAX) * fresh);
                    }
                }
                fed = std::max(fed, speed * fast);
            }
        }
        pan[a] = a == AXIS_ROTATE ? 0.0 : (lasting >= 0.0 ? fed : -fed);
        // Learnt from the measured rate, so what is already learnt does not
        // hide, and only while the camera holds still on that axis.
        if (std::fabs(st.still_lp[1][a]) < BIAS_RATE_LIMIT)
            st.bias[a] += bias_alpha * (measured - st.bias[a]);
    }
}

}  // namespace eis
