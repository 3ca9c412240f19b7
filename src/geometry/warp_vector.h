#ifndef EIS_GEOMETRY_WARP_VECTOR_H
#define EIS_GEOMETRY_WARP_VECTOR_H

#include "api/context.h"

namespace eis {

// Source column of every horizontal grid point from the rotation of its row.
void calc_warp_vector(eis_context_t &ctx);

}  // namespace eis

#endif
