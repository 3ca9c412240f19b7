// How the smoothing filter meets a swing that fills the room: from the
// swing's amplitude and frequency, held over a window longer than half its
// cycle, it picks how much stiffer the view's pull should be and how far the
// correction must be scaled down, so that both stay the same all through a
// steady swing's cycle.
#ifndef EIS_WORKER_SMOOTH_SWING_H
#define EIS_WORKER_SMOOTH_SWING_H

#include <algorithm>
#include <cmath>

#include "channel/context.h"

namespace eis {

// The room the window has inside premain, radians by slot.
struct room_t {
    double axis[3];
    double roll_sideways;  // horizontal use per radian of roll
};

// How much of the room a correction uses, in the two image directions: the
// window moves sideways with yaw and up and down with pitch, and roll swings
// its corners both ways, by its half width vertically (that is what the roll
// room is) and by its half height sideways.
struct room_use_t {
    double horizontal;
    double vertical;
};

inline room_use_t room_use(const double c[3], const room_t &room) {
    const double r = std::fabs(c[AXIS_ROTATE]);
    return {std::fabs(c[AXIS_YAW]) / room.axis[AXIS_YAW] + r * room.roll_sideways,
            std::fabs(c[AXIS_PITCH]) / room.axis[AXIS_PITCH] + r / room.axis[AXIS_ROTATE]};
}

// Gain of the correction of a critically damped low-pass at r = f / fc:
// |1 - H| = r sqrt(r^2 + 4) / (1 + r^2), at most 2 / sqrt(3) (at r = sqrt 2).
double swing_correction_gain(double r);

// The blend factors dt / (T + dt) of the swing tracking's low-passes and
// gain changes, worked out once a batch: the sample interval does not change
// within one.
struct swing_alphas_t {
    double mean, lp, stiff, fall, predict, rise, memory;
};
swing_alphas_t swing_alphas(double dt);

// One sample of the camera's bias-free rate and of the pan rate fed forward
// (rad/s, by slot) through a pull at the base corner w_base (rad/s): the
// reference the swing is measured on, which the stiffening it leads to does
// not change.  Returns the rate of its correction, by slot.
void advance_swing_reference(smooth_state_t &st, const double rate[3], const double pan[3],
                             double w_base, double dt, const swing_alphas_t &k, double ref_rate[3]);

// One sample: c is the filter's smoothed correction and ref_rate that of the
// reference (both by slot).  Advances the stiffening and the swing gain and
// what they are taken from, and returns in next_limit what free_limits gives
// for the state it leaves (the next sample's reach, taken from the peaks it
// has just held instead of from the state again).
void track_swing(smooth_state_t &st, const double c[3], const double ref_rate[3],
                 const room_t &room, double w_base, double dt, const swing_alphas_t &k,
                 double next_limit[3]);

// How far the smoothed correction may reach in each slot (radians): as far
// as the swing it has made from one side to the other calls for, and at
// least one to two rooms.  A correction that runs off one way only (a turn,
// or a swing that has not yet found its centre) is held there, so the view
// turns with the camera instead of drifting back across the picture
// afterwards.
void free_limits(const smooth_state_t &st, const double room[3], double w_base, double limit[3]);

// The stiffening of the pull in slot a: its corner over the base corner.
inline double stiffening(const smooth_state_t &st, int a) { return 1.0 + st.stiffen[a]; }

// One sample of the pan rate fed forward (rad/s, by slot): keeps it in
// st.pan_memory while it lasts or grows and lets it fade once it falls, so
// that the pull can tell a view running on past a pan's stop from a swing.
void remember_pan(smooth_state_t &st, const double pan[3], const swing_alphas_t &k);

// The stiffening of the pull in slot a for the correction now (radians) and
// the pan rate fed (rad/s): the swing's (stiffening), held lower while a pan
// carries a view that trails it, and set by the pan's own rate once the pan
// has stopped and the view runs on past the camera and comes back.
double pull_stiffening(const smooth_state_t &st, int a, double now, double pan, double room,
                       double w_base);

// The stiffening, in slot a, of a pull whose correction c (radians, by
// slot) runs off one way, further than the swing it has made both ways:
// from 0.3 of the room on, up to 6 times at the border.  A swing meets none.
double run_off_stiffening(const smooth_state_t &st, const double c[3], const double room[3], int a);

// The swing gain of each slot (roll, which turns the window both ways, takes
// the smaller of the two directions').  Inline: the filter reads them twice
// a sample.
inline void swing_gains(const smooth_state_t &st, double gain[3]) {
    const double sideways = 1.0 - st.swing_cut[0];
    const double vertical = 1.0 - st.swing_cut[1];
    gain[AXIS_YAW] = sideways;
    gain[AXIS_PITCH] = vertical;
    gain[AXIS_ROTATE] = std::min(sideways, vertical);
}

}  // namespace eis

#endif
