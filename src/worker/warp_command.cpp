// Placeholder until this step is built; keeps the library linkable.
#include "worker/warp_command.h"

namespace eis {
void fill_warp_tables(eis_context_t &, const eis_window_t &) {}
void zero_warp_tables(eis_context_t &) {}
void send_eis_warp_cmd(eis_context_t &) {}
}  // namespace eis
