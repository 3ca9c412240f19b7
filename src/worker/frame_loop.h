#ifndef EIS_WORKER_FRAME_LOOP_H
#define EIS_WORKER_FRAME_LOOP_H

namespace eis {

// Entry of the channel's worker thread; arg is the eis_context_t.
void *thread_generate_warp_vector(void *arg);

}  // namespace eis

#endif
