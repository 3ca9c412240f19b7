// Placeholder until this step is built; keeps the library linkable.
#include "init/grid_layout.h"

namespace eis {
int get_grid_spacing(int32_t, int32_t, int32_t *, int32_t *count) { *count = -1; return -1; }
int get_spacing_code(int32_t) { return 2; }
int config_ver_grid(const eis_window_t &, eis_grid_t &) { return -1; }
int config_hor_grid(const eis_window_t &, eis_grid_t &) { return -1; }
int init_warp_table_density(uint32_t, eis_context_t &) { return -1; }
void reset_warp_tables(eis_context_t &) {}
}  // namespace eis
