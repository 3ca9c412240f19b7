#ifndef EIS_WORKER_MOTION_FILTERS_H
#define EIS_WORKER_MOTION_FILTERS_H

#include "channel/context.h"

namespace eis {

// Runs every sample of the batch through the vibration detector (when on)
// and the filter of the channel's filter mode into frame_angles.
void filter_frame_samples(eis_context_t &ctx);

void action_mode_filter(eis_context_t &ctx, const eis_stats_t &stats);

// Turns window_angles into angle_samples.  0, or -1 when the window is too
// short to use (frame dropped).
int update_angle_param(eis_context_t &ctx);

}  // namespace eis

#endif
