#ifndef EIS_WORKER_SAMPLE_WINDOW_H
#define EIS_WORKER_SAMPLE_WINDOW_H

#include "channel/context.h"

namespace eis {

// Rolling-shutter exposure window (sensor modes 0 and 2): fills
// window_angles / window_count, may retag sync_info.frame_pts, rolls the batch
// into prev_frame_angles.
void get_gyro_sample_in_rs_linear(eis_context_t &ctx);

// Global-shutter exposure window.  -1 when its start lies beyond the batch.
int get_gyro_sample_in_gs_linear(eis_context_t &ctx);

}  // namespace eis

#endif
