#ifndef EIS_WORKER_STATISTICS_H
#define EIS_WORKER_STATISTICS_H

#include "channel/context.h"

namespace eis {

// Builds the request record, calls get_stats_rt and applies the delivered
// frame information.  0 when a frame was delivered, -1 otherwise.
int get_rt_eis_param(eis_context_t &ctx);

// Sensor-mode dispatch of the exposure-window selection and the window size
// check.  0 when the frame goes on, -1 when it is dropped.
int is_eis_data_ready(eis_context_t &ctx);

}  // namespace eis

#endif
