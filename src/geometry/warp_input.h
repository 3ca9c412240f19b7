#ifndef EIS_GEOMETRY_WARP_INPUT_H
#define EIS_GEOMETRY_WARP_INPUT_H

#include <cstdint>

#include "channel/context.h"

namespace eis {

// The raw input area aligned to the warp engine's granularity (no message).
eis_window_t align_warp_input(const eis_window_t &raw, const eis_window_t &vin,
                              uint32_t axis_bypass);

// Aligns the raw input area to the warp engine's granularity and logs the
// result.  Always 0.
int adjust_warp_input(const eis_window_t &raw, const eis_window_t &vin, uint32_t axis_bypass,
                      eis_window_t &aligned);

// Lays the rows of the horizontal table over the aligned area.  0 or -1.
int set_hwarp_vgrid(const eis_window_t &aligned, eis_grid_t &hor_table);

// Writes the horizontal row count and row-spacing code of the command from
// hor_table when its layout is valid (1 to 32 rows); otherwise the command
// keeps the last valid ones and the result is false.
bool announce_hor_rows(const eis_grid_t &hor_table, eis_warp_cmd_t &cmd);

// Whether the engine can read the whole (non-empty) aligned area from the VIN:
// it starts at or after the VIN's corner and ends within its width and height.
// oc is the optical centre the area's edges are measured from.
bool window_inside_vin(const eis_window_t &area, const eis_window_t &vin, point_f32_t oc);

// Checks the area against the VIN and writes the command's input window.
// 0 accepted, 1 empty area (tables disabled), 2 replaced by a fallback area.
int update_warp_eis(eis_context_t &ctx, eis_window_t &area, eis_warp_cmd_t &cmd);

}  // namespace eis

#endif
