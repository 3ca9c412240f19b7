#ifndef EIS_INIT_SENSOR_TIMING_H
#define EIS_INIT_SENSOR_TIMING_H

#include "channel/context.h"

namespace eis {

// Frame time, blanking, line time and sensor mode.  0 or -1.
int init_eis_timing(eis_context_t &ctx, const eis_setup_t &setup);

// Time of one line in ms: the exposed part of the frame (frame time minus
// blanking) spread over vin height x vertical binning lines.  The set-up and
// every per-frame timing update use it, so a frame that repeats the set-up's
// timing keeps the set-up's line time.
double line_time_of(double frame_time_ms, double vblank_ms, int32_t vin_height, int32_t vin_bin_y);

}  // namespace eis

#endif
