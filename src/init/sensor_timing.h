#ifndef EIS_INIT_SENSOR_TIMING_H
#define EIS_INIT_SENSOR_TIMING_H

#include "channel/context.h"

namespace eis {

// Frame time, blanking, line time and sensor mode.  0 or -1.
int init_eis_timing(eis_context_t &ctx, const eis_setup_t &setup);

// Time of one vin line in ms: the readout of the frame (frame time minus
// blanking) spread over its vin_height lines, whatever the binning.  The
// set-up and every per-frame timing update use it, so the exposure window
// spans the readout at set-up and after every update, and a frame that
// repeats the set-up's timing keeps the set-up's computed line time.
double line_time_of(double frame_time_ms, double vblank_ms, int32_t vin_height);

// A blanking time means something when it is finite and not negative (within
// the float tolerance), and fits a frame when it is not longer than the frame
// time (compared in single precision).  The set-up and every per-frame timing
// update hold a blanking to both.
bool blanking_is_meaningful(double vblank_ms);
bool blanking_exceeds_frame(double frame_time_ms, double vblank_ms);

}  // namespace eis

#endif
