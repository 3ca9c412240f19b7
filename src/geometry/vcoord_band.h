#ifndef EIS_GEOMETRY_VCOORD_BAND_H
#define EIS_GEOMETRY_VCOORD_BAND_H

#include "channel/context.h"

namespace eis {

// Band selectors: rows [0, rows/2), rows [rows/2, rows), or all rows.
constexpr int BAND_TOP = 1;
constexpr int BAND_BOTTOM = 2;
constexpr int BAND_ALL = -1;

// Source rows of the vertical grid points of a band, provisional source
// columns of the horizontal points on the band's rows and their bounding box
// (edges of area only).  Rectilinear mapping, used while LDC is on.
//
// Writes only src_y of the band's ver_points, src_y and src_x of the
// horizontal points on its rows and the four edges of area, so the two half
// bands may run at the same time on one context.  A band without rows, or a
// frame without angle samples, leaves the points untouched and reports
// vin_area inverted (top at its bottom, left at its right): an empty box.
void map_grid_rows(eis_context_t &ctx, eis_window_t &area, int half);

// The same with the lens-preserving mapping, used while LDC is off.
void calc_vcoord(eis_context_t &ctx, eis_window_t &area, int half);

// With the exact geometry set up, both of the above run the exact mapping
// instead (vcoord_band_exact.h), rectilinear_output standing for LDC.
void calc_vcoord_exact(eis_context_t &ctx, eis_window_t &area, int half, bool rectilinear_output);

// How a band finds each point's closest sample.  Both paths give the same
// samples, source rows and boxes; the reference evaluates every sample and is
// kept for comparison.  The fast path is the default; EIS_REFERENCE_PATH=1 in
// the environment of the process when the library is loaded forces the
// reference.
enum class band_path_t { fast, reference };
band_path_t band_path();
// For the test and benchmark programs, which run both paths side by side.
void set_band_path(band_path_t path);

// The two paths of each mapping, whatever band_path() says.
void map_grid_rows_ref(eis_context_t &ctx, eis_window_t &area, int half);
void calc_vcoord_ref(eis_context_t &ctx, eis_window_t &area, int half);
void map_grid_rows_fast(eis_context_t &ctx, eis_window_t &area, int half);
void calc_vcoord_fast(eis_context_t &ctx, eis_window_t &area, int half);

}  // namespace eis

#endif
