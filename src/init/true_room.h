#ifndef EIS_INIT_TRUE_ROOM_H
#define EIS_INIT_TRUE_ROOM_H

#include "channel/context.h"

namespace eis {

// Measures true_room_rad (and notes the focal length it holds for in
// true_room_focal_length) for every axis of a channel whose geometry, grids,
// timing and lens tables are set up.  The point arrays and the angle samples
// it borrows are left as set-up leaves them.  Cannot fail.
void init_true_room(eis_context_t &ctx);

// No room beyond this is searched: well before it, the pinhole rotations of
// the camera model stop being meaningful for any usable crop.
constexpr float TRUE_ROOM_LIMIT_RAD = 1.0f;

// The largest rotation of one axis (AXIS_YAW, AXIS_PITCH, AXIS_ROTATE; the
// filter's sense, radians) in the given direction (+1 or -1), up to bound, for
// which the aligned input window still lies inside the VIN, to within 1e-6
// rad.  Borrows the point arrays and angle samples like init_true_room.
float room_toward(eis_context_t &ctx, int axis, int direction, float bound);

}  // namespace eis

#endif
