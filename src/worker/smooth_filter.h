// The smoothing filter of EIS_FLAG_SMOOTH_FILTER: per gyro sample, the
// rotation of the camera relative to a smoothly moving view, as yaw, pitch
// and rotate angles of the correction.
#ifndef EIS_WORKER_SMOOTH_FILTER_H
#define EIS_WORKER_SMOOTH_FILTER_H

#include "channel/context.h"

namespace eis {

// Runs every sample of the batch through the vibration detector (when
// vib_on) and the smoothing filter, into frame_angles and filter_angle.
void smooth_filter_pass(eis_context_t &ctx, const eis_stats_t &stats, bool vib_on);

// The room of each axis, radians by axis slot: the rotation at which the
// aligned window would leave premain when that axis alone turns (the
// channel's true room, measured at set-up; yaw's and pitch's follow a focal
// length reported since).
void smooth_room(const eis_context_t &ctx, double room[3]);

}  // namespace eis

#endif
