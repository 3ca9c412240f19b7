// The smoothing filter (EIS_FLAG_SMOOTH_FILTER).
//
// The view is a virtual camera that follows the real one smoothly; what the
// warp undoes is the rotation of the camera relative to the view, the
// correction.  It is kept as a unit quaternion and advanced every sample by
// the camera's turn on one side and the view's on the other, so turns of any
// size compose exactly and the correction itself stays small.
//
// The view moves like a critically damped second-order low-pass of the
// camera's orientation: its angular acceleration pulls it toward the camera
// (stiffness w^2 on the correction, damping 2w on its rate), which keeps
// (f0 / f)^2 of a shake of frequency f and never overshoots.  An intended
// pan, a rate that lasts above a few degrees per second, is fed forward into
// the damping, so the view turns with the camera instead of trailing it by
// 2 rate / w; while it is, a view that still trails toward the border (the
// pan's start) is pulled after the camera the harder.
//
// A swing that the room cannot hold is met by what smooth_swing.h derives
// from its amplitude and frequency, held over more than half its cycle: a
// stiffer pull where the correction carries shake besides the swing, and a
// gain that scales the correction down until the swing's peak fits the
// room (with shake on top, until most of it fits: the bend below meets the
// rest at the crests).  Both stay the same all through a steady swing, so the view is a
// fixed blend of the camera and its smoothed path and has no motion the
// camera does not make; a stiffness or a bend that rose and fell within each
// cycle would bend the view's path at every turn and add shake of its own at
// the swing's odd harmonics.  The smoothed correction itself reaches only as
// far as the swing it has made from one side to the other calls for: one
// that runs off one way (a turn, or a swing that has not found its centre
// yet) is held at one to two rooms, and the view turns with the camera.
// A pan's start and stop are no swing: while a pan carries a view that
// trails it, and once it has stopped and the view runs on past the camera,
// the pull takes a stiffness of its own (pull_stiffening), so that the view
// neither lurches after a pan setting off nor swings back after one that
// stops.
//
// What the warp receives is the scaled correction passed through a smooth
// saturation, the last resort for what the gain has not caught (the first
// rise of a swing, a sudden turn, the crests where shake rides on a swing):
// unchanged up to SAT_KNEE of the room, then bending continuously toward the
// border, which it never reaches.  Beyond
// the knee the view moves more and more with the camera, never faster than
// it and without a jump; when the camera stops, the smoothed correction
// comes back on its own time and the view eases off the border.  Roll turns
// the window's corners, so it shares the vertical room with pitch and the
// horizontal room with yaw.
//
// Every parameter is a time or a frequency, and the state advances by the
// sample interval, so the filter behaves alike at every gyro rate.
#include "worker/smooth_filter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "vibration/vibration.h"
#include "worker/smooth_pan.h"
#include "worker/smooth_swing.h"

namespace eis {

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double RAD_PER_DEG = 0.017453292519943295;

// How far, as a share of the room, the view may run ahead of the camera
// while a pan carries it in full (PAN_AHEAD_FREE), and how much further
// before the pan stops carrying it (PAN_AHEAD).  What is left of the shake
// in the trail swings it a little ahead of the camera and back on every
// beat; a pan cut on each of those swings, and fed in full on the others,
// would on average be fed short and leave the view trailing a steady pan.
constexpr double PAN_AHEAD_FREE = 0.06;
constexpr double PAN_AHEAD = 0.15;

// A pan fed forward at PAN_PULL_RATE or more stiffens the pull fully where
// the view trails the camera toward the border (run_off_stiffening).
constexpr double PAN_PULL_RATE = 2.0 * RAD_PER_DEG;

// The view takes up a fed pan through the damping, within 1 / (2 w): about
// 0.4 s at the base corner, while the camera runs on toward the border and
// leaves a trail the pull needs a second or more to take back.  A view that
// turns slower than the fed pan by more than PAN_SHORT_SHARE of it and
// PAN_SHORT_RATE takes up the rest within PAN_RISE_S instead.  The margin
// keeps what is left of the shake in the view's rate from being rectified
// into a view that runs ahead; a turn that returns a sway gets none of it,
// so a walk's sway that is fed anyway is not followed the faster.
constexpr double PAN_SHORT_SHARE = 0.1;
constexpr double PAN_SHORT_RATE = 0.5 * RAD_PER_DEG;
constexpr double PAN_RISE_S = 0.02;
// Only a pan's start leaves the view that far behind: the take-up is looked
// for while the pan has kept its sense less than this.
constexpr double PAN_RISE_WITHIN_S = 0.45;

// The view never turns faster than the camera does (its rate with the
// shake mostly removed, rate_lp) plus CATCH_UP_RATE, nor against it faster
// than that: coming back from the border after a turn, or after a pan has
// stopped, it eases in at a steady pace instead of sweeping across the
// picture.  The bound is on the view the warp shows, so it widens for the
// smoothed view by as much as the swing gain scales the correction down,
// and with the swing's stiffening, which brings the view back the faster.
// It is the swing's, not the stiffness the pull takes after a pan has
// stopped: one stiffer than the swing's, which the view needs to slow down
// within the room, would widen the bound and let the view run on the
// further.
constexpr double CATCH_UP_RATE = 3.0 * RAD_PER_DEG;

// A reach that shrinks under the correction takes it in at this share of
// the catch-up pace: at the full pace the view's run in to the new reach
// still shows as a jolt of a few frames where it starts and where it ends.
constexpr double REACH_EASE = 0.5;

// The smoothed correction reaches at most a quarter turn on any axis,
// whatever the swing's reach.  Its rotation vector is taken the shorter way
// round, so one that passed half a turn would flip to the other side, and
// the warp's correction from one border to the other in a sample; a quarter
// turn on each axis is 2.72 radians in all, which leaves room for one
// sample's turn of the fastest gyro at 100 Hz.
constexpr double MAX_REACH = 0.5 * 3.141592653589793;

// Fraction of the room up to which the scaled correction is passed on
// unchanged; beyond it the correction bends toward the border, which it
// never reaches.  Only what the swing gain has not yet caught (the first
// rise of a swing, a sudden turn) or leaves to it (the crests of shake on a
// swing) reaches the bend.
constexpr double SAT_KNEE = 0.93;

struct vec3 {
    double x, y, z;
};
struct quat {
    double w;
    vec3 v;
};

vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator*(double s, vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
double dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vec3 cross(vec3 a, vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

quat mul(const quat &a, const quat &b) {
    return {a.w * b.w - dot(a.v, b.v), (a.w * b.v) + (b.w * a.v) + cross(a.v, b.v)};
}

// Below this half-angle squared the rotation and its inverse take short
// series instead of sqrt, sin, cos and atan2.  The filter turns by a few
// milliradians a sample and its correction stays within a few rooms, so the
// series carry nearly every sample; their first omitted term lies below the
// rounding of a double there.
constexpr double SERIES_HALF_ANGLE2 = 1e-4;
// tan^2 of the half-angle up to which rotation_vector sums atan's series;
// its terms fall by this factor at least, so ten of them reach the rounding
// of a double.
constexpr double SERIES_TAN2 = 1.0 / 64.0;

// The rotation by the rotation vector r.
inline quat rotation(const vec3 &r) {
    const vec3 h = 0.5 * r;
    const double a2 = dot(h, h);
    if (a2 < SERIES_HALF_ANGLE2) {
        // cos a and sin a / a to a^8: the next terms are below 3e-27.
        const double c =
            1.0 + a2 * (-1.0 / 2 + a2 * (1.0 / 24 + a2 * (-1.0 / 720 + a2 * (1.0 / 40320))));
        const double s =
            1.0 + a2 * (-1.0 / 6 + a2 * (1.0 / 120 + a2 * (-1.0 / 5040 + a2 * (1.0 / 362880))));
        return {c, s * h};
    }
    const double a = std::sqrt(a2);
    return {std::cos(a), (std::sin(a) / a) * h};
}

// Rotation vector of a unit quaternion (the shorter way round).
vec3 rotation_vector(quat q) {
    if (q.w < 0.0) q = {-q.w, -1.0 * q.v};
    const double s2 = dot(q.v, q.v);
    if (s2 < SERIES_TAN2 * q.w * q.w) {
        // 2 atan(t) / s with t = s / w, as 2 / w times atan(t) / t summed to
        // t^18: the first term left out is below 2^-64 of the sum.
        const double inv_w = 1.0 / q.w;
        const double t2 = s2 * inv_w * inv_w;
        double sum = 1.0 / 19;
        for (const double odd : {17.0, 15.0, 13.0, 11.0, 9.0, 7.0, 5.0, 3.0, 1.0})
            sum = 1.0 / odd - t2 * sum;
        return (2.0 * sum * inv_w) * q.v;
    }
    const double s = std::sqrt(s2);
    if (s < 1e-12) return 2.0 * q.v;
    return (2.0 * std::atan2(s, q.w) / s) * q.v;
}

// Rotation vectors are in the gyro frame (x roll, y pitch, z yaw); the
// context's arrays are by axis slot.
vec3 by_slot(const double s[3]) { return {s[AXIS_ROTATE], s[AXIS_PITCH], s[AXIS_YAW]}; }
void to_slot(vec3 v, double s[3]) {
    s[AXIS_ROTATE] = v.x;
    s[AXIS_PITCH] = v.y;
    s[AXIS_YAW] = v.z;
}

// The stored correction: 1 - w and the vector part, so that a cleared
// context holds no rotation.
quat load_correction(const smooth_state_t &st) {
    return {1.0 - st.correction[0], {st.correction[1], st.correction[2], st.correction[3]}};
}
void store_correction(smooth_state_t &st, quat q) {
    const double n = std::sqrt(q.w * q.w + dot(q.v, q.v));
    q = {q.w / n, (1.0 / n) * q.v};
    if (q.w < 0.0) q = {-q.w, -1.0 * q.v};
    st.correction[0] = 1.0 - q.w;
    st.correction[1] = q.v.x;
    st.correction[2] = q.v.y;
    st.correction[3] = q.v.z;
}

room_t room_of(const eis_context_t &ctx) {
    room_t room{};
    smooth_room(ctx, room.axis);
    for (double &a : room.axis) a = std::max(a, 1e-6);
    const double f = std::max(static_cast<double>(ctx.focal_length), 1.0);
    const double half_height = 0.5 * static_cast<double>(ctx.eis_output_area.height);
    room.roll_sideways = half_height / (f * room.axis[AXIS_YAW]);
    return room;
}

// The share of the room that a use of u becomes: u up to the knee, then a
// curve that continues it with the same slope and bends toward 1.
double saturate(double u) {
    if (u <= SAT_KNEE) return u;
    const double span = 1.0 - SAT_KNEE;
    return SAT_KNEE + span * std::tanh((u - SAT_KNEE) / span);
}

// The correction the warp receives, by slot: scaled by the swing gain, then
// each image direction bent down to its saturated use; roll, which uses
// both, by the smaller factor.
void saturated(const double c[3], const double gain[3], const room_t &room, double out[3]) {
    double g[3];
    for (int a = 0; a < 3; ++a) g[a] = c[a] * gain[a];
    const room_use_t use = room_use(g, room);
    const double by_direction[2] = {
        use.horizontal > 0.0 ? saturate(use.horizontal) / use.horizontal : 1.0,
        use.vertical > 0.0 ? saturate(use.vertical) / use.vertical : 1.0};
    const double bend[3] = {by_direction[0], by_direction[1],
                            std::min(by_direction[0], by_direction[1])};
    for (int a = 0; a < 3; ++a) out[a] = g[a] * bend[a];
}

double gyro_interval(const eis_context_t &ctx) {
    const uint32_t rate = ctx.gyro_ref.gyro_sample_rate;
    return rate != 0 ? 1.0 / static_cast<double>(rate) : 1e-3;
}

// Offset-corrected turn of one sample, radians, by slot.
void sample_turn(const eis_context_t &ctx, const eis_gyro_sample_t &s, double turn[3]) {
    const eis_gyro_sample_t &o = ctx.gyro_ref.gyro_shift;
    const double scale = static_cast<double>(ctx.gyro_rad_scale);
    turn[AXIS_YAW] = (static_cast<double>(s.gyro_z) - static_cast<double>(o.gyro_z)) / scale;
    turn[AXIS_PITCH] = (static_cast<double>(s.gyro_y) - static_cast<double>(o.gyro_y)) / scale;
    turn[AXIS_ROTATE] = (static_cast<double>(s.gyro_x) - static_cast<double>(o.gyro_x)) / scale;
}

uint32_t bypass_bit(int slot) {
    switch (slot) {
        case AXIS_YAW: return EIS_BYPASS_YAW;
        case AXIS_PITCH: return EIS_BYPASS_PITCH;
        default: return EIS_BYPASS_ROTATE;
    }
}

// The state is doubles alone, so every member is checked as one of them.
bool state_is_finite(const smooth_state_t &st) {
    static_assert(sizeof(smooth_state_t) % sizeof(double) == 0, "the state holds doubles only");
    double v[sizeof(smooth_state_t) / sizeof(double)];
    std::memcpy(v, &st, sizeof v);
    return std::all_of(std::begin(v), std::end(v), [](double x) { return std::isfinite(x); });
}

// What stays the same all through a batch.
struct pass_t {
    room_t room;
    double dt;
    uint32_t bypass;
    double w_base;  // the base corner, rad/s
    rate_alphas_t rate_k;
    swing_alphas_t swing_k;
    double rise_k;  // dt / (PAN_RISE_S + dt)
};

pass_t pass_of(const eis_context_t &ctx) {
    const double dt = gyro_interval(ctx);
    return {room_of(ctx),          dt,
            axis_bypass_of(ctx),   TWO_PI * static_cast<double>(ctx.smooth_corner_hz),
            rate_alphas(dt),       swing_alphas(dt),
            dt / (PAN_RISE_S + dt)};
}

// One sample: advances the smoothed correction and returns, by slot, the one
// the warp receives.  limit holds the reach of the correction (free_limits)
// for the state as it stands and is left holding that of the next sample.
void smooth_step(eis_context_t &ctx, const eis_gyro_sample_t &s, const pass_t &p, double limit[3],
                 double out[3]) {
    smooth_state_t &st = ctx.smooth;
    const room_t &room = p.room;
    const double dt = p.dt;
    const uint32_t bypass = p.bypass;
    double turn[3];
    sample_turn(ctx, s, turn);

    // The camera's rate, judged against the correction so far.  Its
    // rotation vector is the one the last sample ended with; deriving it
    // again from the stored quaternion would give it back to within rounding.
    const quat q = load_correction(st);
    double now[3];
    for (int a = 0; a < 3; ++a) now[a] = st.correction_vec[a];
    double rate[3];
    double pan[3];
    track_camera_rate(st, turn, now, dt, p.rate_k, rate, pan);
    const double w_base = p.w_base;
    double ref_rate[3];
    advance_swing_reference(st, rate, pan, w_base, dt, p.swing_k, ref_rate);

    // The view's pull toward the camera.
    double gain[3];
    swing_gains(st, gain);
    double catch_up[3];
    remember_pan(st, pan, p.swing_k);
    for (int a = 0; a < 3; ++a) {
        // While a pan is fed forward, or a lasting turn the view trails is
        // under way (a slow pan not yet fed), a view that trails the camera
        // toward the border is pulled after it the harder.
        double panning = std::min(1.0, std::fabs(pan[a]) / PAN_PULL_RATE);
        if (st.pan_lp[1][a] * now[a] > 0.0) panning = std::max(panning, lasting_turn(st, a));
        const double run_off =
            panning > 0.0 ? 1.0 + panning * (run_off_stiffening(st, now, room.axis, a) - 1.0) : 1.0;
        const double stiff = pull_stiffening(st, a, now[a], pan[a], room.axis[a], w_base);
        const double w = w_base * stiff * run_off;
        // A pan carries the view only while the view has not passed the
        // camera: one that ran ahead waits for the camera.  Judged on the
        // trail, the correction without its shake: the shake's own swings
        // across zero would otherwise cut the pan at every other beat and
        // leave the view trailing.
        const double ahead = -st.trail[a] * (pan[a] >= 0.0 ? 1.0 : -1.0) / room.axis[a];
        if (ahead > PAN_AHEAD_FREE)
            pan[a] *= smoothstep(1.0 - (ahead - PAN_AHEAD_FREE) / PAN_AHEAD);
        const double accel = w * w * now[a] - 2.0 * w * (st.view_rate[a] - pan[a]);
        st.view_rate[a] += accel * dt;
        if (pan[a] != 0.0 && std::fabs(st.pan_time[a]) < PAN_RISE_WITHIN_S) {
            const double sense = pan[a] > 0.0 ? 1.0 : -1.0;
            const double up_to = std::min(sense * pan[a], sense * st.rate_lp[a]);
            const double short_by = up_to - sense * st.view_rate[a] -
                                    PAN_SHORT_SHARE * std::fabs(pan[a]) - PAN_SHORT_RATE;
            if (short_by > 0.0)
                st.view_rate[a] += (1.0 - sway(st, a)) * p.rise_k * sense * short_by;
        }
        catch_up[a] = CATCH_UP_RATE * stiffening(st, a) / gain[a];
        // Pairwise: the same comparisons in the same order as a list's
        // minimum and maximum, without building the list.
        const double lo = std::min(std::min(st.rate_lp[a], pan[a]), 0.0) - catch_up[a];
        const double hi = std::max(std::max(st.rate_lp[a], pan[a]), 0.0) + catch_up[a];
        st.view_rate[a] = std::clamp(st.view_rate[a], lo, hi);
    }

    // correction <- view turn^-1 * correction * camera turn.
    double view_turn[3];
    double cam_turn[3];
    for (int a = 0; a < 3; ++a) {
        view_turn[a] = -st.view_rate[a] * dt;
        cam_turn[a] = rate[a] * dt;
    }
    const quat next = mul(mul(rotation(by_slot(view_turn)), q), rotation(by_slot(cam_turn)));
    double c[3];
    to_slot(rotation_vector(next), c);
    // A bypassed axis gets no correction: the view turns with the camera.
    bool bypassed = false;  // c replaces the advanced correction
    for (int a = 0; a < 3; ++a) {
        if ((bypass & bypass_bit(a)) != 0) {
            c[a] = 0.0;
            st.view_rate[a] = rate[a];
            bypassed = true;
        }
    }
    for (int a = 0; a < 3; ++a) {
        // The reach can shrink at once under a correction that stands
        // beyond it (the hold windows turn over, or the swing is found
        // faster): clamped there in one sample, the view would jump.
        const double reach = std::min(
            MAX_REACH, std::max(limit[a], std::fabs(now[a]) - REACH_EASE * catch_up[a] * dt));
        if (std::fabs(c[a]) > reach) {
            c[a] = std::clamp(c[a], -reach, reach);
            bypassed = true;
        }
    }
    if (bypassed)
        store_correction(st, rotation(by_slot(c)));
    else
        store_correction(st, next);
    for (int a = 0; a < 3; ++a) st.correction_vec[a] = c[a];
    track_swing(st, c, ref_rate, room, w_base, dt, p.swing_k, limit);
    swing_gains(st, gain);
    saturated(c, gain, room, out);
}

}  // namespace

void smooth_room(const eis_context_t &ctx, double room[3]) {
    for (int a = 0; a < 3; ++a) room[a] = static_cast<double>(ctx.true_room_rad[a]);
    // A frame that reports a new focal length (a zoom) makes the same pixels
    // of spare image a different angle of yaw and pitch; roll swings the
    // window's corners by pixels alone.
    const float measured_at = ctx.true_room_focal_length;
    if (measured_at > 0.0f && ctx.focal_length > 0.0f && ctx.focal_length != measured_at) {
        const double ratio = static_cast<double>(measured_at / ctx.focal_length);
        for (int a : {AXIS_YAW, AXIS_PITCH}) room[a] = std::atan(std::tan(room[a]) * ratio);
    }
}

void smooth_filter_pass(eis_context_t &ctx, const eis_stats_t &stats, bool vib_on) {
    const pass_t p = pass_of(ctx);
    double limit[3];
    free_limits(ctx.smooth, p.room.axis, p.w_base, limit);
    const int n = ctx.sample_count < EIS_MAX_GYRO_SAMPLES ? ctx.sample_count : EIS_MAX_GYRO_SAMPLES;
    for (int i = 0; i < n; ++i) {
        const eis_gyro_sample_t &s = stats.samples[i];
        if (vib_on) update_vib_freq(s, ctx.gyro_ref, ctx.vib_state);
        double c[3];
        smooth_step(ctx, s, p, limit, c);
        // A correction that is no longer finite (a corrupt sample scale)
        // restarts the filter with the view on the camera.  Whatever in the
        // state is not finite reaches the correction within a sample or two;
        // the whole state is checked once a batch.
        if (!std::isfinite(c[0] + c[1] + c[2])) {
            ctx.smooth = smooth_state_t{};
            c[0] = c[1] = c[2] = 0.0;
            free_limits(ctx.smooth, p.room.axis, p.w_base, limit);
        }
        for (int a = 0; a < 3; ++a) {
            ctx.filter_angle[a] = c[a];
            ctx.frame_angles[i][a] = c[a];
        }
    }
    remember_sway(ctx.smooth, n * p.dt);
    if (!state_is_finite(ctx.smooth)) ctx.smooth = smooth_state_t{};
}

}  // namespace eis
