#ifndef EIS_WORKER_INPUT_WINDOW_H
#define EIS_WORKER_INPUT_WINDOW_H

#include "channel/context.h"

namespace eis {

// The warp step of an enabled frame: vertical grid, input window, horizontal
// vectors, tables or margin alarm.
void do_eis(eis_context_t &ctx);

// Raw area to unaligned input area, in place, with the previous-frame
// fallback.
void find_input(eis_context_t &ctx, eis_window_t &area);

// Limits how far the window's top may move after a refused window.
// prev_* are the previous command's window.  The result is that of
// update_warp_eis for the held-back window (0 accepted, 1 or 2 refused), or
// -1 when the window was left as it was.  The tables are not written here.
int restore_from_margin_alarm(eis_context_t &ctx, uint32_t prev_width, uint32_t prev_height,
                              uint32_t prev_x, uint32_t prev_y);

}  // namespace eis

#endif
