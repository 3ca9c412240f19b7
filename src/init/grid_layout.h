#ifndef EIS_INIT_GRID_LAYOUT_H
#define EIS_INIT_GRID_LAYOUT_H

#include <cstdint>

#include "channel/context.h"

namespace eis {

// Chooses the spacing (min_spacing, 2*min_spacing, ... 512) and point count
// of a grid over length pixels.  0, or -1 on failure: then *count is -1 when
// the length needs a spacing above 512 (spacing untouched), or the count
// below 1 for a negative length.
int get_grid_spacing(int32_t length, int32_t min_spacing, int32_t *spacing, int32_t *count);

// 4-bit spacing code of the warp command (8 -> 0 ... 128 -> 4, other -> 2).
int get_spacing_code(int32_t spacing);

int config_ver_grid(const eis_window_t &output_area, eis_grid_t &ver_table);
int config_hor_grid(const eis_window_t &output_area, eis_grid_t &hor_table);

// Lays out both grids over the output area and writes the fixed members of
// the warp command.  0, or -1 when a grid cannot be laid out or needs a
// spacing the command has no code for (output wider or taller than 3968).
int init_warp_table_density(uint32_t channel, eis_context_t &ctx);

// Grid points back to identity positions.
void reset_warp_tables(eis_context_t &ctx);

}  // namespace eis

#endif
