// The smoothest view path that keeps the window inside premain, seen over
// the whole run at once.
//
// Given the camera's angles per frame c_k (yaw, pitch, roll, radians, summed
// body turns so that they never wrap) the solver finds the correction d_k of
// every frame, the view being v_k = c_k + d_k, that
//
//     minimises   sum over axes a of  w_a * sum_k (v_a[k-1] - 2 v_a[k] + v_a[k+1])^2
//     subject to  |d_yaw|   + roll_sideways * |d_roll|         <= room_yaw
//                 |d_pitch| + (room_pitch / room_roll) |d_roll| <= room_pitch
//
// for every frame: the view's squared second differences (its angular
// acceleration, which is what shake is made of; a steady pan or a still view
// costs nothing), weighted per axis by the output pixels a radian moves.
// The two constraints are how the library's smoothing filter shares the
// room: the window moves sideways with yaw and up and down with pitch, and a
// roll swings its corners both ways, by its half width vertically (so the
// roll room alone uses the vertical room up) and by its half height sideways
// (roll_sideways = half the EIS window's height / focal length, radians of
// yaw room per radian of roll).
//
// It is a convex quadratic programme with a banded Hessian (each frame
// couples to two frames either side) and eight linear inequalities per
// frame.  A primal log-barrier interior-point method solves it: the zero
// correction is strictly inside, every Newton system is a banded Cholesky
// factorisation of bandwidth 6 over the 3 N unknowns (O(N) per step), and
// barrier rounds of a few Newton steps each (25 to 150 in all) reach a gap
// far below what any figure shows: 10 to 35 ms for a 30 s run at 30 or 60
// fps, 40 to 150 ms with the second objective below (release build).
//
// The same room serves a second objective (corner_per_frame): the view's
// energy above a corner frequency, as a high-pass of second order measures
// it, with the high-pass's slow path as three more unknowns per frame
// (bandwidth 12 over 6 N unknowns).
#ifndef EIS_SIM_VIEW_PATH_SOLVER_H
#define EIS_SIM_VIEW_PATH_SOLVER_H

#include <array>
#include <vector>

#include "rotation.h"

namespace eis_sim {

struct ViewPathProblem {
    std::vector<Angles> camera;                   // c_k, radians
    std::array<double, 3> room{};                 // yaw, pitch, roll, radians (each > 0)
    double roll_sideways = 0.0;                   // radians of yaw room a radian of roll takes
    std::array<double, 3> weight{1.0, 1.0, 1.0};  // per axis, e.g. output pixels per radian, squared
    // 0: minimise the second differences.  Above 0 (radians per frame):
    // minimise instead the view's energy above this corner, flat above it
    // and falling as the fourth power of the frequency below it, which
    // weighs shake alike whatever its frequency and leaves slow framing out.
    double corner_per_frame = 0.0;
};

struct ViewPath {
    std::vector<Angles> correction;  // d_k = v_k - c_k, radians
    int newton_steps = 0;
    double gap = 0.0;  // bound on how far the objective is above the optimum (weighted units)
};

// The correction path of the problem; all zero for fewer than three frames.
ViewPath solve_view_path(const ViewPathProblem &p);

// The two room shares of one correction (1: the room is used up), as the
// constraints above count them.
std::array<double, 2> room_share(const Angles &d, const std::array<double, 3> &room, double roll_sideways);

}  // namespace eis_sim

#endif
