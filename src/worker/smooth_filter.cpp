// The smoothing filter (EIS_FLAG_SMOOTH_FILTER).
//
// The view is a virtual camera that follows the real one smoothly; what the
// warp undoes is the rotation of the camera relative to the view, the
// correction.  It is kept as a unit quaternion and advanced every sample by
// the camera's rotation on one side and the view's on the other, so turns of
// any size compose exactly and the correction itself stays small.
//
// The view moves like a critically damped second-order low-pass of the
// camera's orientation: its angular acceleration pulls it toward the camera
// (stiffness w^2 on the correction, damping 2w on its rate).  An intended
// pan, a rate that stays above a few degrees per second over half a second,
// is fed forward into the damping, so the view turns with the camera instead
// of trailing it by 2 rate / w.  Near the border of the room the window has
// inside premain, w grows continuously (the view then follows the camera more
// closely), and at the border the correction is held: the view moves exactly
// as the camera does, never faster, and never jumps back.  Roll turns the
// window's corners, so it shares the vertical room with pitch and the
// horizontal room with yaw.
//
// Every parameter is a time or a frequency, and the state advances by the
// sample interval, so the filter behaves alike at every gyro rate.
#include "worker/smooth_filter.h"

#include <algorithm>
#include <cmath>

#include "vibration/vibration.h"

namespace eis {

namespace {

constexpr double TWO_PI = 6.283185307179586;
constexpr double RAD_PER_DEG = 0.017453292519943295;

// Pan detection: the bias-free rate through two first-order low-passes of
// this time constant each, fed forward fully above PAN_FULL and not at all
// below PAN_START (between them smoothly).  Shake has no lasting rate, so it
// stays far below the start; slow framing moves stay below it too.
constexpr double PAN_TIME_S = 0.25;
constexpr double PAN_START = 2.0 * RAD_PER_DEG;
constexpr double PAN_FULL = 6.0 * RAD_PER_DEG;

// The bias estimate follows the rate with this time constant while no pan is
// detected: far slower than any motion worth keeping.
constexpr double BIAS_TIME_S = 20.0;
// A rate larger than this is motion, not bias, whatever the pan detector says.
constexpr double BIAS_RATE_LIMIT = 1.0 * RAD_PER_DEG;

// Easing toward the border: from EASE_START of the room on, w grows
// smoothly to EASE_GAIN times its value at the border.
constexpr double EASE_START = 0.5;
constexpr double EASE_GAIN = 8.0;

// Room kept free of the correction on every side, in premain pixels, for the
// engine's alignment of the window (width to 32 columns, height to 16 rows).
constexpr double ALIGN_RESERVE_PX = 16.0;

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

// The rotation by the small rotation vector r (one sample's turn).
quat small_rotation(const vec3 &r) {
    const vec3 h = 0.5 * r;
    const double a = std::sqrt(dot(h, h));
    if (a < 1e-12) return {1.0, h};
    return {std::cos(a), (std::sin(a) / a) * h};
}

// Rotation vector of a unit quaternion with w >= 0.
vec3 rotation_vector(const quat &q) {
    const double s = std::sqrt(dot(q.v, q.v));
    if (s < 1e-12) return 2.0 * q.v;
    return (2.0 * std::atan2(s, q.w) / s) * q.v;
}

quat from_rotation_vector(const vec3 &r) { return small_rotation(r); }

// Rotation vectors are in the gyro frame (x roll, y pitch, z yaw); the
// context's arrays are by axis slot.
vec3 by_slot(const double s[3]) { return {s[AXIS_ROTATE], s[AXIS_PITCH], s[AXIS_YAW]}; }
void to_slot(vec3 v, double s[3]) {
    s[AXIS_ROTATE] = v.x;
    s[AXIS_PITCH] = v.y;
    s[AXIS_YAW] = v.z;
}

double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// The fraction of the pan detector's rate that is fed forward.
double pan_weight(double rate) {
    return smoothstep((std::fabs(rate) - PAN_START) / (PAN_FULL - PAN_START));
}

// How much of the room the correction uses, by the two image directions:
// the window moves sideways with yaw and up and down with pitch, and roll
// swings its corners both ways: by its half width vertically (that is what
// the roll room is) and by its half height sideways.
struct room_use_t {
    double horizontal;
    double vertical;
};

struct room_t {
    double axis[3];        // by slot
    double roll_sideways;  // horizontal use per radian of roll
};

room_use_t room_use(const double c[3], const room_t &room) {
    const double r = std::fabs(c[AXIS_ROTATE]);
    return {std::fabs(c[AXIS_YAW]) / room.axis[AXIS_YAW] + r * room.roll_sideways,
            std::fabs(c[AXIS_PITCH]) / room.axis[AXIS_PITCH] + r / room.axis[AXIS_ROTATE]};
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

// Holds the correction inside the room: a direction whose use exceeds 1 is
// scaled back onto the border, and the view then turns with the camera on
// the axes that were held, so the correction does not push on.
bool hold_in_room(double c[3], const room_t &room) {
    const room_use_t use = room_use(c, room);
    if (use.horizontal <= 1.0 && use.vertical <= 1.0) return false;
    if (use.horizontal > 1.0) {
        c[AXIS_YAW] /= use.horizontal;
        c[AXIS_ROTATE] /= use.horizontal;
    }
    const room_use_t again = room_use(c, room);
    if (again.vertical > 1.0) {
        c[AXIS_PITCH] /= again.vertical;
        c[AXIS_ROTATE] /= again.vertical;
    }
    return true;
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

bool state_is_finite(const smooth_state_t &st) {
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(st.correction[k]) || !std::isfinite(st.view_rate[k]) ||
            !std::isfinite(st.pan_lp[0][k]) || !std::isfinite(st.pan_lp[1][k]) ||
            !std::isfinite(st.bias[k]))
            return false;
    }
    return true;
}

// One sample: advances the correction, returns it by slot in c.
void smooth_step(eis_context_t &ctx, const eis_gyro_sample_t &s, const room_t &room, double dt,
                 uint32_t bypass, double c[3]) {
    smooth_state_t &st = ctx.smooth;
    double turn[3];
    sample_turn(ctx, s, turn);

    const double w_base = TWO_PI * static_cast<double>(ctx.smooth_corner_hz);
    const double pan_alpha = dt / (PAN_TIME_S + dt);
    const double bias_alpha = dt / (BIAS_TIME_S + dt);

    double rate[3];
    double pan[3];
    for (int a = 0; a < 3; ++a) {
        const double measured = turn[a] / dt;
        rate[a] = measured - st.bias[a];
        st.pan_lp[0][a] += pan_alpha * (rate[a] - st.pan_lp[0][a]);
        st.pan_lp[1][a] += pan_alpha * (st.pan_lp[0][a] - st.pan_lp[1][a]);
        const double lasting = st.pan_lp[1][a];
        pan[a] = lasting * pan_weight(lasting);
        // The bias is learnt only while the camera holds still on that axis,
        // and from the measured rate, so what it has learnt does not hide.
        if (std::fabs(lasting) < BIAS_RATE_LIMIT && std::fabs(rate[a]) < 4.0 * BIAS_RATE_LIMIT)
            st.bias[a] += bias_alpha * (measured - st.bias[a]);
    }

    // Stiffness by axis from the room in use before this sample.
    double now[3];
    const vec3 u = by_slot(st.correction);
    const double w0 = std::sqrt(std::max(0.0, 1.0 - dot(u, u)));
    to_slot(rotation_vector({w0, u}), now);
    const room_use_t use = room_use(now, room);
    const double use_of[3] = {use.horizontal, use.vertical,
                              std::max(use.horizontal, use.vertical)};  // yaw, pitch, rotate
    for (int a = 0; a < 3; ++a) {
        const double ease = smoothstep((use_of[a] - EASE_START) / (1.0 - EASE_START));
        const double w = w_base * (1.0 + (EASE_GAIN - 1.0) * ease);
        const double accel = w * w * now[a] - 2.0 * w * (st.view_rate[a] - pan[a]);
        st.view_rate[a] += accel * dt;
    }

    // correction <- view turn^-1 * correction * camera turn.
    double view_turn[3];
    for (int a = 0; a < 3; ++a) view_turn[a] = -st.view_rate[a] * dt;
    double cam_turn[3];
    for (int a = 0; a < 3; ++a) cam_turn[a] = rate[a] * dt;
    quat q =
        mul(mul(small_rotation(by_slot(view_turn)), {w0, u}), small_rotation(by_slot(cam_turn)));
    if (q.w < 0.0) q = {-q.w, -1.0 * q.v};
    to_slot(rotation_vector(q), c);

    for (int a = 0; a < 3; ++a) {
        if ((bypass & bypass_bit(a)) != 0) {
            c[a] = 0.0;
            st.view_rate[a] = rate[a];
        }
    }
    const double before[3] = {c[0], c[1], c[2]};
    if (hold_in_room(c, room)) {
        // The view takes over the camera's rate on every axis that was held.
        for (int a = 0; a < 3; ++a)
            if (c[a] != before[a]) st.view_rate[a] = rate[a];
    }
    const quat held = from_rotation_vector(by_slot(c));
    const double sign = held.w < 0.0 ? -1.0 : 1.0;
    const vec3 hv = sign * held.v;
    st.correction[AXIS_ROTATE] = hv.x;
    st.correction[AXIS_PITCH] = hv.y;
    st.correction[AXIS_YAW] = hv.z;
}

}  // namespace

void smooth_room(const eis_context_t &ctx, double room[3]) {
    // The spare border of premain around the window, less what the engine's
    // alignment takes, as the angle that moves the window across it; roll
    // swings the window's side ends up and down by its half width.
    const double f = std::max(static_cast<double>(ctx.focal_length), 1.0);
    const double spare_rows = std::max(0.0, ctx.margin.pitch * f - ALIGN_RESERVE_PX);
    const double spare_cols = std::max(0.0, ctx.margin.yaw * f - ALIGN_RESERVE_PX);
    const double half_width = std::max(0.5 * static_cast<double>(ctx.eis_output_area.width), 1.0);
    room[AXIS_YAW] = spare_cols / f;
    room[AXIS_PITCH] = spare_rows / f;
    room[AXIS_ROTATE] = std::min(ctx.margin.rotate, std::atan(spare_rows / half_width));
}

void smooth_filter_pass(eis_context_t &ctx, const eis_stats_t &stats, bool vib_on) {
    const room_t room = room_of(ctx);
    const double dt = gyro_interval(ctx);
    const uint32_t bypass = axis_bypass_of(ctx);
    const int n = ctx.sample_count < EIS_MAX_GYRO_SAMPLES ? ctx.sample_count : EIS_MAX_GYRO_SAMPLES;
    for (int i = 0; i < n; ++i) {
        const eis_gyro_sample_t &s = stats.samples[i];
        if (vib_on) update_vib_freq(s, ctx.gyro_ref, ctx.vib_state);
        double c[3];
        smooth_step(ctx, s, room, dt, bypass, c);
        // A state that is no longer finite (a corrupt sample scale) restarts
        // the filter with the view on the camera.
        if (!state_is_finite(ctx.smooth)) {
            ctx.smooth = smooth_state_t{};
            c[0] = c[1] = c[2] = 0.0;
        }
        for (int a = 0; a < 3; ++a) {
            ctx.filter_angle[a] = c[a];
            ctx.frame_angles[i][a] = c[a];
        }
    }
}

}  // namespace eis
