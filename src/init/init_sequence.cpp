// Placeholder until this step is built; keeps the library linkable.
#include "init/init_sequence.h"

namespace eis {
int init_eis(uint32_t, const eis_setup_t *) { return -1; }
int init_warp_param(eis_context_t &, const eis_setup_t &) { return -1; }
}  // namespace eis
