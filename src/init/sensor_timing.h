#ifndef EIS_INIT_SENSOR_TIMING_H
#define EIS_INIT_SENSOR_TIMING_H

#include "channel/context.h"

namespace eis {

// Frame time, blanking, line time and sensor mode.  0 or -1.
int init_eis_timing(eis_context_t &ctx, const eis_setup_t &setup);

}  // namespace eis

#endif
