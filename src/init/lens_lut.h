#ifndef EIS_INIT_LENS_LUT_H
#define EIS_INIT_LENS_LUT_H

#include "channel/context.h"

namespace eis {

// Builds the lens look-up record from the setup's radius table, in the
// application's LUT memory.  Runs only when the LUT mode is on.  0, or -1
// when the tables cannot be built safely (reason logged).
int init_lens_lut(eis_context_t &ctx, const eis_setup_t &setup);

// Field angle (radians, either sign) to image radius (pixels, with the sign
// of the angle) through the radius table; past the last entry one pixel per
// step is added.  Reads only inside the two tables, whatever the angle (NaN
// and infinities included); a record without tables yields 0.  Read-only, so
// any geometry thread may call it.
float lut_radius_of_angle(const lens_lut_t *lut, double angle);

}  // namespace eis

#endif
