// The band procedure's entry points.
#include "geometry/vcoord_band.h"

#include "geometry/vcoord_band_impl.h"

namespace eis {

namespace {

const auto full_scan = [](const band_impl::frame_samples_t &frame, const auto &,
                          const band_impl::band_points_t &) {
    return band_impl::full_scan_t{frame};
};

}  // namespace

void map_grid_rows(eis_context_t &ctx, eis_window_t &area, int half) {
    band_impl::run_band(ctx, area, half, band_impl::rectilinear_mapping_t{ctx.focal_length},
                        full_scan);
}

void calc_vcoord(eis_context_t &ctx, eis_window_t &area, int half) {
    band_impl::run_band(ctx, area, half, band_impl::lens_preserving_mapping_t{lens_model_of(ctx)},
                        full_scan);
}

}  // namespace eis
