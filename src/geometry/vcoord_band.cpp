// The band procedure's entry points, the reference matching and the one place
// where the path is chosen.
#include "geometry/vcoord_band.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "geometry/vcoord_band_exact.h"
#include "geometry/vcoord_band_impl.h"

namespace eis {

namespace {

band_path_t path_of_environment() noexcept {
    const char *forced = std::getenv("EIS_REFERENCE_PATH");
    return forced != nullptr && std::strcmp(forced, "1") == 0 ? band_path_t::reference
                                                              : band_path_t::fast;
}

// Read once when the library is loaded, before any channel exists, so no
// thread of ours reads the environment while the application may change it.
std::atomic<band_path_t> g_band_path{path_of_environment()};

const auto full_scan = [](const band_impl::frame_samples_t &frame, const auto &,
                          const band_impl::band_extent_t &,
                          band_scratch_t &) { return band_impl::full_scan_t{frame}; };

}  // namespace

band_path_t band_path() { return g_band_path.load(std::memory_order_relaxed); }

void set_band_path(band_path_t path) { g_band_path.store(path, std::memory_order_relaxed); }

void map_grid_rows_ref(eis_context_t &ctx, eis_window_t &area, int half) {
    band_impl::run_band(ctx, area, half, band_impl::rectilinear_mapping_t{ctx.focal_length},
                        full_scan);
}

void calc_vcoord_ref(eis_context_t &ctx, eis_window_t &area, int half) {
    band_impl::run_band(ctx, area, half, band_impl::lens_preserving_mapping_t{lens_model_of(ctx)},
                        full_scan);
}

// The exact geometry replaces both mappings; the caller's choice of mapping
// says which output lens it has (rectilinear while LDC is on).
void calc_vcoord_exact(eis_context_t &ctx, eis_window_t &area, int half, bool rectilinear_output) {
    if (band_path() == band_path_t::reference)
        calc_vcoord_exact_ref(ctx, area, half, rectilinear_output);
    else
        calc_vcoord_exact_fast(ctx, area, half, rectilinear_output);
}

void map_grid_rows(eis_context_t &ctx, eis_window_t &area, int half) {
    if (ctx.exact_geometry) {
        calc_vcoord_exact(ctx, area, half, true);
        return;
    }
    if (band_path() == band_path_t::reference)
        map_grid_rows_ref(ctx, area, half);
    else
        map_grid_rows_fast(ctx, area, half);
}

void calc_vcoord(eis_context_t &ctx, eis_window_t &area, int half) {
    if (ctx.exact_geometry) {
        calc_vcoord_exact(ctx, area, half, false);
        return;
    }
    if (band_path() == band_path_t::reference)
        calc_vcoord_ref(ctx, area, half);
    else
        calc_vcoord_fast(ctx, area, half);
}

}  // namespace eis
