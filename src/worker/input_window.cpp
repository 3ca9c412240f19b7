// Placeholder until this step is built; keeps the library linkable.
#include "worker/input_window.h"

namespace eis {
void do_eis(eis_context_t &) {}
void find_input(eis_context_t &, eis_window_t &) {}
void restore_from_margin_alarm(eis_context_t &, uint32_t, uint32_t, uint32_t, uint32_t) {}
}  // namespace eis
