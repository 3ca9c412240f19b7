#ifndef EIS_GEOMETRY_VCOORD_THREADS_H
#define EIS_GEOMETRY_VCOORD_THREADS_H

#include "channel/context.h"

namespace eis {

// Half-grid thread entries; arg is the eis_context_t.
void *thread_top_half_vcoord(void *arg);
void *thread_bottom_half_vcoord(void *arg);

// Worker side of the hand-shake: requests both bands and waits until both
// are done or the channel is closing.  true when both half results
// (top_half_area, bot_half_area and their rows of the point arrays) are
// complete and may be read; false when the wait ended because of a close, in
// which case a half-grid thread may still be writing its band.
bool request_half_vcoord(eis_context_t &ctx);

// Tells both half-grid threads to stop, after close has cleared running: one
// update of the hand-shake word clears both request bits and sets both ended
// bits (the threads change their own bits at the same moment), then every
// waiter is woken, since idle half-grid threads sleep until the word changes.
void release_half_grid_threads(eis_context_t &ctx);

}  // namespace eis

#endif
