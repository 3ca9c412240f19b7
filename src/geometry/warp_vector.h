#ifndef EIS_GEOMETRY_WARP_VECTOR_H
#define EIS_GEOMETRY_WARP_VECTOR_H

#include "channel/context.h"

namespace eis {

// Source column of every horizontal grid point from the rotation of its row,
// interpolated between the angle samples that enclose the row (the first
// sample's rotation for a global shutter).  Writes src_x and row_y of the
// points of hor_table's rows and columns; a row outside the samples' rows
// keeps its points' previous values, and with fewer than two angle samples
// nothing is written.  Reads LDC from the run-time parameters on every call.
void calc_warp_vector(eis_context_t &ctx);

}  // namespace eis

#endif
