// The swing tracking of the smoothing filter.
//
// A swing too large for the view to hold still is met in two ways, both
// taken from the swing's peaks held over a window longer than half its
// cycle, so that they stay the same all through a steady swing:
//   - where the correction carries shake as well, the pull stiffens, so
//     that the view follows more of a slow swing and the correction keeps
//     room to take the shake out; a swing fast against the pull's corner is
//     left alone, since a stiffer pull would only bring the corner toward it,
//     where the correction is largest;
//   - the correction is scaled down until its peak fits the room: the view
//     is then a fixed blend of the camera and its smoothed path.  Before
//     any peak has been seen (a first turn), the peak the correction heads
//     for is taken instead, so that the gain falls early and slowly.  Where
//     the correction carries shake on top of the swing (a walk: a slow
//     wander, the sway and the steps), its peaks are where the shake rides on
//     the swing's crest; fitting those whole would give away much of the
//     shake's correction all the time for a few moments at the crests, so the
//     gain fits only part of the excess and the saturation's bend meets the
//     rest there.  A pure swing has no such crests: it is fitted whole, since
//     a bend at each of its turns would add motion at its odd harmonics.
// A stiffness or gain that followed the correction within a cycle would bend
// the view's path at every turn and add motion of its own at the swing's odd
// harmonics.  The swing is measured on a reference pull at the base corner,
// which the stiffening does not change, so that what is measured does not
// depend on what it leads to.
#include "worker/smooth_swing.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "worker/smooth_pan.h"

namespace eis {

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double RAD_PER_DEG = 0.017453292519943295;

// The swing's frequency is taken from the reference correction low-passed
// twice at SWING_LP_HZ (the shake on top of a slow swing left out), as its
// peak rate over its peak angle.
constexpr double SWING_LP_HZ = 1.0;
// The reference's mean over SWING_MEAN_S is left out of all that is
// measured on it: a lasting offset (a rate the bias estimate has not yet
// taken out) is no swing.
constexpr double SWING_MEAN_S = 4.0;

// Peaks are held over this hold window and the last.  A window lasts
// WINDOW_CYCLES of the largest swing's cycle, so that each holds a peak of
// it, and WINDOW_MIN_S to WINDOW_MAX_S: long enough for a 0.2 Hz swing, short
// enough to let go soon after a turn.
constexpr double WINDOW_CYCLES = 0.75;
constexpr double WINDOW_MIN_S = 0.3;
constexpr double WINDOW_MAX_S = 2.5;

// A swing is fast against the base corner from FAST_R[0] times it on, fully
// from FAST_R[1] on.
constexpr double FAST_R[2] = {2.0, 4.0};

// The pull stiffens, by up to STIFF_MAX times and over STIFF_TIME_S, until
// the swing's correction would take no more than STIFF_TARGET of the room,
// in so far as the correction carries shake: its peak rate is SHAKE[0] to
// SHAKE[1] times that of its low-passed swing.  A pure swing has a ratio
// near 1 (the low-pass takes little of it).
constexpr double STIFF_TARGET = 0.85;
constexpr double STIFF_MAX = 4.0;
constexpr double STIFF_TIME_S = 0.5;
constexpr double SHAKE[2] = {1.5, 3.0};

// The correction is scaled down so that its peak takes GAIN_TARGET of the
// room; the gain falls within GAIN_FALL_S as a larger peak comes and
// recovers over GAIN_RISE_S.
constexpr double GAIN_TARGET = 0.99;
constexpr double GAIN_FALL_S = 0.05;
constexpr double GAIN_RISE_S = 1.0;
// A correction that carries shake is scaled by (GAIN_TARGET / peak) to this
// power instead: a peak use of 2 rooms gives a gain of 0.66 where a pure
// swing's is 0.5, and the use then peaks at 1.3 rooms, into the bend.
constexpr double SHAKEN_GAIN_POWER = 0.6;

// Until a swing's peak has been seen taking FRESH[0] of the room (fully
// FRESH[1]), the gain also takes the peak the correction is heading for,
// read from its angle and rate while it moves away from the centre, as a
// swing at PREDICT_SHARE of the swing's frequency, held within PREDICT_W[0]
// to PREDICT_W[1] times the base corner (the frequency is not known yet on
// a first turn); that part of the gain falls within PREDICT_FALL_S.  The
// view starts at rest and still drifts after the camera's first rise, so a
// slow swing's first turn carries the correction further than the swing
// does.  Caught only as that peak arrives, the gain would fall in a few
// frames with the whole correction standing on it and the view would lurch;
// caught while the correction is still near its centre, the same change
// barely moves the view.  The low share errs toward a peak larger than the
// swing's; once a peak has been held, the gain keeps to what was seen.
constexpr double FRESH[2] = {0.9, 1.0};
constexpr double PREDICT_SHARE = 0.6;
constexpr double PREDICT_W[2] = {1.0, 1.2};
constexpr double PREDICT_FALL_S = 0.3;

// Nobody pans by rolling the camera, so a roll correction that has run out
// one way further than the other is a swing not yet seen both ways: its
// coming peak counts, whatever peak has been held, until the smaller side
// has reached UNSEEN[0] of the larger (none from UNSEEN[1]).  The first turn
// of a roll swing that overfills the room is such a swing: its first rise
// sets a gain, and the way back, carrying the view's drift as well, goes
// further.  A roll swing fast against the base corner (a phone-test rig's
// moves) is left to the held peak, as are yaw and pitch, where a correction
// one way is a pan or a tilt setting off and the pan detector takes it.
constexpr double UNSEEN[2] = {0.7, 1.0};

// The reach of the smoothed correction: FREE_SWING times half of the swing
// it has made from one side to the other, and at least FREE_SLOW rooms,
// which falls to FREE_FAST rooms for a swing fast against the corner.  Such
// a swing drifts off its centre for many of its cycles (its centre settles
// at the base corner); one held at the room finds it within one cycle.
constexpr double FREE_SWING = 1.25;
constexpr double FREE_SLOW = 2.0;
constexpr double FREE_FAST = 1.0;

// A correction that runs off one way beyond RUN_OFF_SWING times the swing it
// has made both ways, and beyond RUN_OFF_START of the room, stiffens the pull
// smoothly up to RUN_OFF_GAIN times at the border.  Only a pan under way
// asks for it: a pan seen late leaves the view trailing toward the border,
// and the sooner and harder the pull takes the view after the camera, the
// less of the pan's start lies in the bend, where the shake comes through.
// Starting lower or pulling harder still leaves a slow pan's view swinging
// across its mark and adds worse frames where a pan stops and starts again.
constexpr double RUN_OFF_START = 0.3;
constexpr double RUN_OFF_SWING = 1.1;
constexpr double RUN_OFF_GAIN = 6.0;

// A pan's start and stop are no swing, though the swing tracking reads the
// correction they leave as one that overfills the room, and stiffens the
// pull for it all through a run of pans and holds; the pull meets them in
// its own way instead.
//   - While a pan carries a view that trails it (a pan's start, seen late),
//     the stiffening is held to PAN_STIFF_MAX at most.  A stiffer pull
//     catches the trail up sooner, but as a bump in the view's rate that
//     shows as a lurch where the pan sets off.
//   - Once the pan fed has fallen by STOP_FALL[0] to STOP_FALL[1] of what
//     was last fed (the camera has stopped) and the view, still turning,
//     has run on past the camera, the pull takes the stiffness that brings
//     the view to rest within STOP_AHEAD of the room, from where it is and
//     as fast as it turns (up to STOP_STIFF_MAX): it slows down over as
//     long as the room allows.  Once it turns back (at TURN_BACK_RATE,
//     fully at twice that), the pull takes it back at STOP_BACK_SPEED at
//     most, and no softer than STOP_BACK of the base corner; as the view
//     nears the camera the swing's stiffening takes over again, so that it
//     settles on the camera.  Stiffened for the swing it seemed to make,
//     the pull stopped the view within a few frames and swung it back at
//     2.5 to 3 degrees per second.
// A pan counts in full from PAN_FED_RATE.  What was last fed fades over
// PAN_MEMORY_S once the pan ends; a pan that starts again takes over at once.
constexpr double PAN_FED_RATE = 2.0 * RAD_PER_DEG;
constexpr double PAN_STIFF_MAX = 2.5;
constexpr double STOP_FALL[2] = {0.3, 0.7};
constexpr double STOP_AHEAD = 0.9;
constexpr double STOP_STIFF_MAX = 6.0;
constexpr double TURN_BACK_RATE = 0.05 * RAD_PER_DEG;
constexpr double STOP_BACK_SPEED = 0.5 * RAD_PER_DEG;
constexpr double STOP_BACK = 0.5;
constexpr double PAN_MEMORY_S = 1.5;
// A critically damped pull at corner w, released at rate v with no
// correction, runs ahead by v / (e w) at most; released from a correction
// x at rest, it comes back at w x / e at most.
constexpr double E = 2.718281828459045;

// The r = f / fc at which the correction's gain is g (g up to 2 / sqrt 3):
// the smaller root of (1 - g^2) x^2 + (4 - 2 g^2) x - g^2 = 0 in x = r^2,
// whose discriminant is 16 - 12 g^2.
double ratio_for_gain(double g) {
    const double g2 = std::min(g * g, 4.0 / 3.0);
    const double x = 2.0 * g2 / ((4.0 - 2.0 * g2) + std::sqrt(16.0 - 12.0 * g2));
    return std::sqrt(x);
}

// How fast a swing at r = f / the base corner is, from 0 to 1.
double fastness(double r) { return smoothstep((r - FAST_R[0]) / (FAST_R[1] - FAST_R[0])); }

// The stiffening that brings a swing of amp (the share of the room its
// correction takes at the base corner) at r_base down to STIFF_TARGET,
// within STIFF_MAX; none for a fast swing.
double stiffening_for(double amp, double r_base) {
    if (amp * swing_correction_gain(r_base) <= STIFF_TARGET) return 1.0;
    const double need = r_base / ratio_for_gain(STIFF_TARGET / amp);
    return 1.0 + (std::clamp(need, 1.0, STIFF_MAX) - 1.0) * (1.0 - fastness(r_base));
}

// Holds x in peak (this window, the last) at i and returns the peak over
// both.
template <size_t N>
double hold(double (&peak)[2][N], size_t i, double x) {
    peak[0][i] = std::max(peak[0][i], x);
    return std::max(peak[0][i], peak[1][i]);
}

// A new hold window: this window's peaks become the last's.
template <size_t N>
void turn_over(double (&peak)[2][N]) {
    for (size_t i = 0; i < N; ++i) {
        peak[1][i] = peak[0][i];
        peak[0][i] = 0.0;
    }
}

template <size_t N>
double held(const double (&peak)[2][N], size_t i) {
    return std::max(peak[0][i], peak[1][i]);
}

// The reach of the smoothed correction in a slot whose peaks each way are
// up and down and whose swing has the fastness fast (see free_limits).
double free_limit(double up, double down, double fast, double room) {
    const double least = FREE_SLOW + (FREE_FAST - FREE_SLOW) * fast;
    return std::max(least * room, FREE_SWING * 0.5 * (up + down));
}

// The swing's frequency (rad/s) in slot a.
double swing_frequency(const smooth_state_t &st, size_t a) {
    const double angle = held(st.swing_peak, a);
    return angle > 1e-9 ? held(st.swing_rate, a) / angle : 0.0;
}

// The peak the correction in slot a heads for, radians: its trail (the
// shake mostly left out) and the trail's rate, read as a swing about the
// centre, while it moves away from the centre; where the correction carries
// shake besides the swing (shaken, 0 to 1), its rate is the shake's and
// foretells nothing; frequency is the swing's (swing_frequency).
double coming_peak(const smooth_state_t &st, size_t a, double shaken, double frequency,
                   double w_base) {
    const double at = st.trail[a];
    const double rate = st.rate_lp[a] - st.view_rate[a];
    if (at * rate <= 0.0 || shaken >= 1.0) return std::fabs(at);
    const double w =
        std::clamp(PREDICT_SHARE * frequency, PREDICT_W[0] * w_base, PREDICT_W[1] * w_base);
    return std::fabs(at) + (std::hypot(at, rate / w) - std::fabs(at)) * (1.0 - shaken);
}

// How far a swing has yet to be seen both ways, 0 to 1: from the
// correction's peaks held each way, up and down.
double one_sided(double up, double down) {
    const double larger = std::max(up, down);
    if (!(larger > 0.0)) return 0.0;
    return 1.0 - smoothstep((std::min(up, down) / larger - UNSEEN[0]) / (UNSEEN[1] - UNSEEN[0]));
}

// The cut of the correction for a peak taking use of the room: one that
// brings it to GAIN_TARGET of the room at power 1, and part of the way there
// below 1.
double cut_for(double use, double power) {
    return use > GAIN_TARGET ? 1.0 - std::pow(GAIN_TARGET / use, power) : 0.0;
}

double hold_window(const smooth_state_t &st) {
    size_t largest = 0;
    for (size_t a = 1; a < 3; ++a)
        if (held(st.swing_angle, a) > held(st.swing_angle, largest)) largest = a;
    const double w = swing_frequency(st, largest);
    if (!(w > 0.0)) return WINDOW_MAX_S;
    return std::clamp(WINDOW_CYCLES * TWO_PI / w, WINDOW_MIN_S, WINDOW_MAX_S);
}

// How far the correction carries shake in each image direction: as far as
// the slot that swings the most in it (yaw or roll sideways, pitch or roll
// up and down), each slot's swing taken from the correction's held peaks.
// A slot that barely moves has nothing but shake in it and must not speak
// for the direction.  swing is each slot's swing, half its peaks each way;
// the room is never zero, so a slot alone uses of each direction what
// room_use gives for it.
void direction_shaken(const double swing[3], const double shaken[3], const room_t &room,
                      double out[2]) {
    const double yaw = std::fabs(swing[AXIS_YAW]) / room.axis[AXIS_YAW];
    const double pitch = std::fabs(swing[AXIS_PITCH]) / room.axis[AXIS_PITCH];
    const double roll = std::fabs(swing[AXIS_ROTATE]);
    out[0] = yaw >= roll * room.roll_sideways ? shaken[AXIS_YAW] : shaken[AXIS_ROTATE];
    out[1] = pitch >= roll / room.axis[AXIS_ROTATE] ? shaken[AXIS_PITCH] : shaken[AXIS_ROTATE];
}

// How far the pan last fed has stopped, 0 to 1: how far the pan fed has
// fallen below it.
double stopped_share(double last, double pan) {
    const double fall =
        (std::fabs(last) - std::fabs(pan)) / std::max(std::fabs(last), PAN_FED_RATE);
    return smoothstep((fall - STOP_FALL[0]) / (STOP_FALL[1] - STOP_FALL[0]));
}

}  // namespace

swing_alphas_t swing_alphas(double dt) {
    return {dt / (SWING_MEAN_S + dt),   dt / (1.0 / (TWO_PI * SWING_LP_HZ) + dt),
            dt / (STIFF_TIME_S + dt),   dt / (GAIN_FALL_S + dt),
            dt / (PREDICT_FALL_S + dt), dt / (GAIN_RISE_S + dt),
            dt / (PAN_MEMORY_S + dt)};
}

double swing_correction_gain(double r) { return r * std::sqrt(r * r + 4.0) / (1.0 + r * r); }

void advance_swing_reference(smooth_state_t &st, const double rate[3], const double pan[3],
                             double w_base, double dt, const swing_alphas_t &k,
                             double ref_rate[3]) {
    const double mean_alpha = k.mean;
    for (int a = 0; a < 3; ++a) {
        double &c = st.swing_ref[0][a];
        double &v = st.swing_ref[1][a];
        ref_rate[a] = rate[a] - v;
        c += ref_rate[a] * dt;
        v += (w_base * w_base * c - 2.0 * w_base * (v - pan[a])) * dt;
        st.swing_mean[a] += mean_alpha * (c - st.swing_mean[a]);
    }
}

void track_swing(smooth_state_t &st, const double c[3], const double ref_rate[3],
                 const room_t &room, double w_base, double dt, const swing_alphas_t &k,
                 double next_limit[3]) {
    double ref[3];
    for (int a = 0; a < 3; ++a) ref[a] = st.swing_ref[0][a] - st.swing_mean[a];
    const room_use_t ref_use = room_use(ref, room);
    const double ref_use_of_slot[3] = {ref_use.horizontal, ref_use.vertical,
                                       std::max(ref_use.horizontal, ref_use.vertical)};  // by slot
    const double lp_alpha = k.lp;
    const double stiff_alpha = k.stiff;
    st.swing_clock += dt;
    const bool new_window = st.swing_clock >= st.swing_window;
    if (new_window) {
        st.swing_clock = 0.0;
        st.swing_window = hold_window(st);
        turn_over(st.swing_rate);
        turn_over(st.swing_peak);
        turn_over(st.swing_angle);
        turn_over(st.swing_jolt);
        turn_over(st.swing_side[0]);
        turn_over(st.swing_side[1]);
        turn_over(st.swing_use);
    }
    double coming[3];
    double shaken[3];         // how far the correction carries shake besides the swing, 0 to 1
    double unseen_coming[3];  // the coming peak where the swing is seen one way only
    double swing[3];          // half the correction's peaks each way
    for (size_t a = 0; a < 3; ++a) {
        const double before = st.swing_lp[1][a];
        st.swing_lp[0][a] += lp_alpha * (ref[a] - st.swing_lp[0][a]);
        st.swing_lp[1][a] += lp_alpha * (st.swing_lp[0][a] - st.swing_lp[1][a]);
        const double slow_rate = hold(st.swing_rate, a, std::fabs(st.swing_lp[1][a] - before) / dt);
        hold(st.swing_peak, a, std::fabs(st.swing_lp[1][a]));
        const double amp = hold(st.swing_angle, a, ref_use_of_slot[a]);
        const double jolt = hold(st.swing_jolt, a, std::fabs(ref_rate[a]));
        const double up = hold(st.swing_side[0], a, c[a]);
        const double down = hold(st.swing_side[1], a, -c[a]);
        swing[a] = 0.5 * (up + down);
        const double frequency = swing_frequency(st, a);
        const double fast = fastness(frequency / w_base);
        // The peaks are held until the next sample's track_swing, so this is
        // what free_limits would find there.
        next_limit[a] = free_limit(up, down, fast, room.axis[a]);
        // Stiffening spends the swing's room on keeping the shake out; where
        // there is little shake on top of the swing, scaling the correction
        // down costs nothing, and it adds no motion of the filter's own.
        shaken[a] = slow_rate > 0.0
                        ? smoothstep((jolt / slow_rate - SHAKE[0]) / (SHAKE[1] - SHAKE[0]))
                        : 0.0;
        // The held peak and frequency stay through most of a hold window, so
        // the stiffening for them (three square roots) is worked out again
        // only when either has moved.
        double target = 0.0;
        if (shaken[a] > 0.0) {
            const double r_base = frequency / w_base;
            double(&stiff_for)[3] = st.swing_stiff_for[a];
            if (stiff_for[0] != amp || stiff_for[1] != r_base) {
                stiff_for[0] = amp;
                stiff_for[1] = r_base;
                stiff_for[2] = stiffening_for(amp, r_base) - 1.0;
            }
            target = stiff_for[2] * shaken[a];
        }
        st.stiffen[a] += stiff_alpha * (target - st.stiffen[a]);
        coming[a] = coming_peak(st, a, shaken[a], frequency, w_base);
        const double at = std::fabs(st.trail[a]);
        const double slow = 1.0 - fast;
        unseen_coming[a] =
            a == AXIS_ROTATE ? at + (coming[a] - at) * one_sided(up, down) * slow : at;
    }
    const room_use_t use = room_use(c, room);
    const double use_of_direction[2] = {use.horizontal, use.vertical};
    const room_use_t heading = room_use(coming, room);
    const double heading_of_direction[2] = {heading.horizontal, heading.vertical};
    const room_use_t unseen = room_use(unseen_coming, room);
    const double unseen_of_direction[2] = {unseen.horizontal, unseen.vertical};
    double shaken_of_direction[2];
    direction_shaken(swing, shaken, room, shaken_of_direction);
    const double fall_alpha = k.fall;
    const double predict_alpha = k.predict;
    const double rise_alpha = k.rise;
    for (size_t d = 0; d < 2; ++d) {
        const double peak = hold(st.swing_use, d, use_of_direction[d]);
        const double power = 1.0 + (SHAKEN_GAIN_POWER - 1.0) * shaken_of_direction[d];
        // The held peak stays through most of a hold window and the power
        // stays at its end once the correction is fully shaken, so the cut
        // for them (a pow) is worked out again only when either has moved.
        double(&held_cut)[3] = st.swing_held_cut[d];
        if (held_cut[0] != peak || held_cut[1] != power) {
            held_cut[0] = peak;
            held_cut[1] = power;
            held_cut[2] = cut_for(peak, power);
        }
        const double cut = held_cut[2];
        const double fresh = 1.0 - smoothstep((peak - FRESH[0]) / (FRESH[1] - FRESH[0]));
        // A peak that has filled the room leaves no weight to the coming
        // one (fresh is 0), whose cut is then not worked out.
        const double ahead = fresh > 0.0 ? fresh * cut_for(heading_of_direction[d], power) : 0.0;
        const double cut_ahead = std::max(ahead, cut_for(unseen_of_direction[d], power));
        // Both falls act at once: the held peak's, fast, and the coming
        // peak's, slower.
        double &now = st.swing_cut[d];
        if (cut > now || cut_ahead > now)
            now = std::max(now + fall_alpha * std::max(cut - now, 0.0),
                           now + predict_alpha * std::max(cut_ahead - now, 0.0));
        else
            now += rise_alpha * (std::max(cut, cut_ahead) - now);
    }
}

void free_limits(const smooth_state_t &st, const double room[3], double w_base, double limit[3]) {
    for (size_t a = 0; a < 3; ++a)
        limit[a] = free_limit(held(st.swing_side[0], a), held(st.swing_side[1], a),
                              fastness(swing_frequency(st, a) / w_base), room[a]);
}

void remember_pan(smooth_state_t &st, const double pan[3], const swing_alphas_t &k) {
    for (int a = 0; a < 3; ++a) {
        double &m = st.pan_memory[a];
        if (std::fabs(pan[a]) >= std::fabs(m) || pan[a] * m < 0.0)
            m = pan[a];
        else
            m += k.memory * (pan[a] - m);
    }
}

double pull_stiffening(const smooth_state_t &st, int a, double now, double pan, double room,
                       double w_base) {
    double stiff = stiffening(st, a);
    if (now * pan > 0.0) {
        const double fed = std::min(1.0, std::fabs(pan) / PAN_FED_RATE);
        stiff += (std::min(stiff, PAN_STIFF_MAX) - stiff) * fed;
    }
    // Only a view ahead of the camera, past where a pan has stopped, runs on.
    const double last = st.pan_memory[a];
    if (!(now * last < 0.0)) return stiff;
    const double stopped = stopped_share(last, pan);
    if (!(stopped > 0.0)) return stiff;
    // How fast the view still runs on (the camera has stopped), and how much
    // of the room it has left to slow down in.
    const double speed = st.view_rate[a] * (last > 0.0 ? 1.0 : -1.0);
    const double left = STOP_AHEAD * room - std::fabs(now);
    const double reach = E * left * w_base;  // the speed a pull at the base corner stops in it
    const double run_on = !(left > 0.0) || speed >= STOP_STIFF_MAX * reach
                              ? STOP_STIFF_MAX
                              : std::max(1.0, speed / reach);
    const double back = smoothstep((-speed - TURN_BACK_RATE) / TURN_BACK_RATE);
    // On the way back the view turns at STOP_BACK_SPEED at most, and as it
    // nears the camera the swing's stiffening takes over again.
    const double home = std::clamp(E * STOP_BACK_SPEED / (std::fabs(now) * w_base), STOP_BACK,
                                   std::max(STOP_BACK, stiffening(st, a)));
    const double want = run_on + (home - run_on) * back;
    return stiff + (want - stiff) * stopped;
}

double run_off_stiffening(const smooth_state_t &st, const double c[3], const double room[3],
                          int a) {
    const size_t i = static_cast<size_t>(a);
    const double swing = 0.5 * (held(st.swing_side[0], i) + held(st.swing_side[1], i));
    const double start = std::max(RUN_OFF_START * room[a], RUN_OFF_SWING * swing);
    const double ease = smoothstep((std::fabs(c[a]) - start) / ((1.0 - RUN_OFF_START) * room[a]));
    return 1.0 + (RUN_OFF_GAIN - 1.0) * ease;
}

}  // namespace eis
