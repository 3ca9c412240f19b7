// Stabilisation margins: the border of premain around the EIS output window,
// expressed as the angle each rotation axis may spend before the window
// would leave premain.
#include "init/margin.h"

#include "common/numeric.h"
#include "utils_log.h"

namespace eis {

namespace {
constexpr float DEFAULT_ADAPTIVE_MARGIN_RATIO = 0.7f;
}  // namespace

void init_eis_margin(eis_context_t &ctx, const eis_setup_t &setup) {
    const int32_t pw = static_cast<int32_t>(ctx.vin_area.width);
    const int32_t ph = static_cast<int32_t>(ctx.vin_area.height);
    const int64_t ew = ctx.eis_output_area.width;
    const int64_t eh = ctx.eis_output_area.height;
    const float f = ctx.focal_length;

    // Whole pixels of spare image on each side of the window.
    const int64_t spare_rows = (ph - eh) / 2;
    const int64_t spare_cols = (pw - ew) / 2;
    ctx.margin.pitch = static_cast<double>(static_cast<float>(spare_rows) / f);
    ctx.margin.yaw = static_cast<double>(static_cast<float>(spare_cols) / f);

    // Roll is measured, not estimated: a roll lifts a corner of the window
    // towards the premain edge long before the half-height against the
    // window's diagonal is spent (for a 1728x976 window in 1920x1080 that
    // estimate allowed 15.8 degrees where the window leaves at 2.7), so an
    // estimate gave roll no protection at all.  The true room counts the
    // window's corners and the engine's alignment.
    ctx.margin.rotate = static_cast<double>(ctx.true_room_rad[AXIS_ROTATE]);

    log_debug("init_eis_margin", "Margin: Pitch: %f, Yaw: %f, Rotate: %f\n", ctx.margin.pitch,
              ctx.margin.yaw, ctx.margin.rotate);

    const unsigned percent =
        (setup.flags & EIS_FLAG_ADAPTIVE_MARGIN_RATIO_MASK) >> EIS_FLAG_ADAPTIVE_MARGIN_RATIO_SHIFT;
    if (percent >= 1 && percent <= 99) {
        ctx.adaptive_margin_ratio = static_cast<float>(percent) / 100.0f;
    } else {
        log_debug("init_eis_margin", "Use default value for adaptive_margin_ratio.\n");
        ctx.adaptive_margin_ratio = DEFAULT_ADAPTIVE_MARGIN_RATIO;
    }
}

}  // namespace eis
