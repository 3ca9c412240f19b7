// Placeholder until this step is built; keeps the library linkable.
#include "geometry/vcoord_band.h"

namespace eis {
void map_grid_rows(eis_context_t &, eis_window_t &, int) {}
void calc_vcoord(eis_context_t &, eis_window_t &, int) {}
}  // namespace eis
