// The camera's rate as the smoothing filter sees it: the gyro bias taken
// out, the shake mostly removed, and the share of it that an intended pan
// feeds forward into the view.
#ifndef EIS_WORKER_SMOOTH_PAN_H
#define EIS_WORKER_SMOOTH_PAN_H

#include <algorithm>

#include "channel/context.h"

namespace eis {

// The easing curve of the filter: 0 below 0, 1 above 1, smooth between.
inline double smoothstep(double x) {
    x = std::clamp(x, 0.0, 1.0);
    return x * x * (3.0 - 2.0 * x);
}

// The blend factors dt / (T + dt) of the rate tracking's low-passes.  The
// sample interval is the same all through a batch, so they are worked out
// once a batch rather than at every sample.
struct rate_alphas_t {
    double pan, bias, rate, trail, still;
};
rate_alphas_t rate_alphas(double dt);

// One sample of offset-corrected turn (radians, by slot) over dt seconds
// (k from rate_alphas(dt)): advances the bias estimate, the rate low-passes
// and the pan detector in st, and returns the bias-free rate and the pan
// rate to feed forward, by slot.
void track_camera_rate(smooth_state_t &st, const double turn[3], const double correction[3],
                       double dt, const rate_alphas_t &k, double rate[3], double pan[3]);

// How far a lasting turn in slot a is under way, 0 to 1, whether or not it
// is fed forward yet: a slow pan is fed only once it has kept its sense a
// second, and the view trails it toward the border meanwhile.
double lasting_turn(const smooth_state_t &st, int a);

// How far the lasting turn in slot a looks like the return of a sway, 0 to
// 1: its lasting rate went the other way, by a good share of its own, within
// about the last second.  A pan from rest reads 0.
double sway(const smooth_state_t &st, int a);

// Once a batch of the given length (seconds): fades the peaks each way that
// sway() weighs and takes in the lasting rate the batch ends on.  The
// lasting rate moves little within a batch, and the peaks fade over about a
// second.
void remember_sway(smooth_state_t &st, double seconds);

}  // namespace eis

#endif
