#ifndef EIS_WORKER_WARP_COMMAND_H
#define EIS_WORKER_WARP_COMMAND_H

#include "channel/context.h"

namespace eis {

// Converts hor_points / ver_points into the two 16-bit table buffers for the
// aligned input area of the frame.
void fill_warp_tables(eis_context_t &ctx, const eis_window_t &aligned);

// Zeroes both table buffers for the current grid counts.
void zero_warp_tables(eis_context_t &ctx);

// Hands the command to the application unless its input is empty or the
// frame has no hardware pts.
void send_eis_warp_cmd(eis_context_t &ctx);

}  // namespace eis

#endif
