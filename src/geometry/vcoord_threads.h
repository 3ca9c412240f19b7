#ifndef EIS_GEOMETRY_VCOORD_THREADS_H
#define EIS_GEOMETRY_VCOORD_THREADS_H

namespace eis {

// Half-grid thread entries; arg is the eis_context_t.
void *thread_top_half_vcoord(void *arg);
void *thread_bottom_half_vcoord(void *arg);

}  // namespace eis

#endif
