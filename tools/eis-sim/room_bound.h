// What the crop's room allows at best: the figures of a perfect warp driven
// by the smoothest view path that never takes the window out of premain
// (view_path_solver.h), measured exactly as the stabilised output is.
//
// The path sees the whole run (it is not causal), so no filter can do
// better inside the same room; a filter's figure beside the bound's tells a
// weak filter from a tight crop.  The camera's attitude is taken per frame
// at the centre row's time, as the rotation ratio takes it; the bound's view
// is that attitude turned by the path's correction as a body rotation
// (view = camera * exp(d)), so rotations compose as quaternions and large
// turns keep their meaning.  A perfect warp shows, at every probe, the ray
// of the centre crop turned by the view's attitude: no rolling-shutter
// residue and no interpolation, only the path.
#ifndef EIS_SIM_ROOM_BOUND_H
#define EIS_SIM_ROOM_BOUND_H

#include <array>
#include <optional>
#include <vector>

#include "camera.h"
#include "metrics.h"
#include "room_probe.h"
#include "scenario.h"

namespace eis_sim {

// One path inside the room and its figures, measured as the stabilised
// output is.
struct BoundPath {
    std::vector<Angles> correction;  // per frame, radians
    std::vector<Angles> view;        // attitude angles of the path's view per frame (metrics.h senses)
    JitterStats jitter;
    BandFigure band;
    double jitter_mid_ratio = 0.0;  // of the raw crop's mid-run jitter; NaN where that has none
    double band_ratio = 0.0;        // of the raw crop's band RMS (degrees); NaN where that is 0
    double rotation_ratio = 0.0;
    std::optional<double> android_roll_ratio;
    int newton_steps = 0;
};

// Two paths, since no one path is lowest in every figure: the smoothest
// (least squared second differences, which weigh shake by the fourth power
// of its frequency, so what remains is slow), and the one of least energy
// above twice the band's lower edge (shake weighed alike at every
// frequency, so what remains is little in the band).  Each figure of the
// bound is the lower of the two paths': what some view inside the room
// reaches.
struct RoomBound {
    LibraryRoom room;
    double roll_sideways = 0.0;  // radians of yaw room a radian of roll takes
    BoundPath smoothest, least_band;
    double jitter_mid_ratio = 0.0;
    double band_ratio = 0.0;
    double rotation_ratio = 0.0;
    std::optional<double> android_roll_ratio;
};

// The bound of a run whose summary is `summary`, with the room the library
// judges (room_probe.h).
RoomBound room_bound(const Scenario &s, const Summary &summary, const Camera &camera, const Motion &motion,
                     const LibraryRoom &room);

}  // namespace eis_sim

#endif
