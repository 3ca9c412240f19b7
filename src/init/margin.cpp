// Stabilisation margins: the border of premain around the EIS output window,
// expressed as the angle each rotation axis may spend before the window
// would leave premain.
#include "init/margin.h"

#include <cmath>

#include "common/numeric.h"
#include "utils_log.h"

namespace eis {

namespace {
constexpr float HALF_PI_F = 1.570795f;
constexpr float DEFAULT_ADAPTIVE_MARGIN_RATIO = 0.7f;
}  // namespace

void init_eis_margin(eis_context_t &ctx, const eis_setup_t &setup) {
    const int32_t pw = static_cast<int32_t>(ctx.vin_area.width);
    const int32_t ph = static_cast<int32_t>(ctx.vin_area.height);
    const int64_t ew = ctx.eis_output_area.width;
    const int64_t eh = ctx.eis_output_area.height;
    const float f = ctx.focal_length;

    const float diag = std::sqrt(static_cast<float>(ew * ew + eh * eh));

    // Whole pixels of spare image on each side of the window.
    const int64_t spare_rows = (ph - eh) / 2;
    const int64_t spare_cols = (pw - ew) / 2;
    ctx.margin.pitch = static_cast<double>(static_cast<float>(spare_rows) / f);
    ctx.margin.yaw = static_cast<double>(static_cast<float>(spare_cols) / f);

    // The roll margin weighs the premain half-height against the full
    // diagonal of the window (not its half), which keeps it conservative;
    // when the half-height covers the diagonal, any roll fits.
    const int32_t h = ph / 2;
    if (h < trunc_i32(diag))
        ctx.margin.rotate =
            static_cast<double>(HALF_PI_F - std::acos(static_cast<float>(h) / diag));
    else
        ctx.margin.rotate = static_cast<double>(HALF_PI_F);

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
