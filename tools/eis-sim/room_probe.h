// The room of the crop as the library itself judges it: per axis, the
// largest rotation for which the library still accepts the input window it
// derives for a frame.
//
// The room is read from the library's own frame path rather than recomputed
// here, so the engine's alignment, the lens mapping and the shape of the
// rotated grid are all in it exactly as the library has them.  A channel is
// set up with the scenario's geometry in the customised filter mode, whose
// callbacks simply hold each axis at the angle the frame's gyro samples
// encode (the samples are ours, so they can carry it).  One frame probes one
// held rotation; a frame is refused when the library raises its margin alarm
// for it.  Per axis and direction the angle doubles outward until the first
// refusal and is then bisected, the next frame's angle chosen from the last
// frame's verdict, so one short run measures all six directions.
#ifndef EIS_SIM_ROOM_PROBE_H
#define EIS_SIM_ROOM_PROBE_H

#include <array>

#include "scenario.h"

namespace eis_sim {

// Resolution of the held angles: one count of a gyro sample.
constexpr double kRoomProbeRadPerCount = 1.0 / 32768.0;

struct LibraryRoom {
    // Radians per axis (yaw, pitch, roll): the nearer of the two directions.
    std::array<double, 3> rad{};
    // Each direction on its own (the library's filter senses).
    std::array<double, 3> toward_plus{}, toward_minus{};
    int frames = 0;  // frames the probe ran
};

// Throws std::runtime_error when the library refuses the set-up, drops a
// probe frame repeatedly or the run does not finish.
LibraryRoom measure_library_room(const Scenario &s);

}  // namespace eis_sim

#endif
