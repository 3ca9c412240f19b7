// Channel initialisation: turns a validated setup record into the channel's
// derived parameters, in a fixed order.  Later steps read what earlier steps
// derived (the margins need the focal length and the areas, the grids need
// the output area), so the order is part of the contract.
#include "init/init_sequence.h"

#include <cmath>
#include <cstring>

#include "common/numeric.h"
#include "init/grid_layout.h"
#include "init/lens_lut.h"
#include "init/margin.h"
#include "init/sensor_timing.h"
#include "init/true_room.h"
#include "utils_log.h"
#include "vibration/gravity_axis.h"
#include "vibration/vibration.h"

namespace eis {

namespace {

// Degrees to radians with the single-precision pi, divided in double.
constexpr double RAD_PER_DEG = PI_F_AS_DOUBLE / 180.0;

// Micrometres per premain pixel along one axis: binning times cell size.
float pixel_pitch_of(int32_t bin, double cell) {
    return static_cast<float>(static_cast<double>(bin) * cell);
}

uint32_t setup_filter_mode(const eis_setup_t &setup) {
    return (setup.modes & EIS_MODES_FILTER_MODE_MASK) >> EIS_MODES_FILTER_MODE_SHIFT;
}

// An area of the given size placed so that the fractions (qx, qy) of it lie
// left of and above the optical centre.
eis_window_t place_area(int32_t width, int32_t height, point_f32_t ratio) {
    eis_window_t area{};
    area.width = static_cast<uint32_t>(width);
    area.height = static_cast<uint32_t>(height);
    area.top = -static_cast<float>(height) * ratio.y;
    area.bottom = area.top + static_cast<float>(height);
    area.left = -static_cast<float>(width) * ratio.x;
    area.right = area.left + static_cast<float>(width);
    return area;
}

void init_rt_param(eis_context_t &ctx, const eis_setup_t &setup) {
    eis_rt_param_t &rt = ctx.rt_param;
    std::memset(&rt, 0, sizeof rt);
    uint16_t flags = 0;
    if (setup.flags & EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE) flags |= EIS_RT_RESTORE_VIN_FOV_AT_CLOSE;
    if (setup.flags & EIS_FLAG_LDC_ENABLE) flags |= EIS_RT_LDC_ENABLE;
    shared_store(rt.pitch_filter_scale,
                 filter_scale_or_default(setup.pitch_filter_scale, DEFAULT_PITCH_FILTER_SCALE));
    shared_store(rt.yaw_filter_scale,
                 filter_scale_or_default(setup.yaw_filter_scale, DEFAULT_YAW_FILTER_SCALE));
    shared_store(rt.rotate_filter_scale,
                 filter_scale_or_default(setup.rotate_filter_scale, DEFAULT_ROTATE_FILTER_SCALE));
    shared_store(rt.rt_flags, flags);
}

// The smoothing filter takes the place of action and stationary; a
// customized channel keeps its callbacks.  Its corner is given in 0.01 Hz.
void init_smooth_filter(eis_context_t &ctx, const eis_setup_t &setup) {
    ctx.smooth_filter = (setup.flags & EIS_FLAG_SMOOTH_FILTER) != 0 &&
                        setup_filter_mode(setup) != EIS_FILTER_CUSTOMIZED;
    const unsigned chz =
        setup.smooth_corner_chz != 0 ? setup.smooth_corner_chz : DEFAULT_SMOOTH_CORNER_CHZ;
    ctx.smooth_corner_hz = static_cast<float>(chz) / 100.0f;
}

// Callbacks and the mode copies of the state word.
void init_channel_links(eis_context_t &ctx, const eis_setup_t &setup) {
    ctx.gyro_sample_offset = setup.gyro_sample_offset;
    ctx.exposure_centre = (setup.flags & EIS_FLAG_EXPOSURE_CENTRE) != 0;
    ctx.exact_geometry = (setup.flags & EIS_FLAG_EXACT_GEOMETRY) != 0;
    ctx.get_stats_rt = setup.eis_callback_ops.get_stats_rt;
    ctx.func_apply_frame_sync = setup.eis_frame_sync.func_apply_frame_sync;

    const uint32_t filter_mode = setup_filter_mode(setup);
    if (filter_mode == EIS_FILTER_CUSTOMIZED) {
        ctx.func_pitch_filter = setup.func_pitch_filter;
        ctx.func_yaw_filter = setup.func_yaw_filter;
        ctx.func_rotate_filter = setup.func_rotate_filter;
    }
    ctx.reserved1 = static_cast<float>(setup.reserved1);
    init_smooth_filter(ctx, setup);

    const uint32_t flags =
        ((filter_mode << STATE_FILTER_MODE_SHIFT) & STATE_FILTER_MODE_MASK) |
        ((static_cast<uint32_t>(setup.warp_calc_mode) << STATE_WARP_CALC_MODE_SHIFT) &
         STATE_WARP_CALC_MODE_MASK) |
        ((static_cast<uint32_t>(setup.axis_bypass) << STATE_AXIS_BYPASS_SHIFT) &
         STATE_AXIS_BYPASS_MASK);
    shared_store(ctx.state_flags, flags, std::memory_order_release);
}

}  // namespace

float focal_length_of(float efl_um, point_f32_t pixel_pitch, float fov_factor) {
    // A factor of exactly 1 leaves the product unchanged, so lenses of at
    // most 180 degrees get the plain mean.
    const float sum = efl_um / pixel_pitch.x + efl_um / pixel_pitch.y;
    return (fov_factor * sum) * 0.5f;
}

int init_warp_param(eis_context_t &ctx, const eis_setup_t &setup) {
    const int ch = setup.channel_id;
    const int32_t pw = setup.premain.width;
    const int32_t ph = setup.premain.height;
    const int32_t ew = setup.eis_output.width;
    const int32_t eh = setup.eis_output.height;
    const int32_t hw = ew / 2;
    const int32_t hh = eh / 2;

    // Focal length in premain pixels: the mean over both axes of the focal
    // length divided by the pixel pitch.
    if (setup.lens_focal_length < 1) {
        log_error("init_warp_param", "Channel %d: Please set lens focal length in um unit.\n", ch);
        return -1;
    }
    const point_f32_t pitch = {pixel_pitch_of(setup.vin_bin.x, setup.vin_cell.x),
                               pixel_pitch_of(setup.vin_bin.y, setup.vin_cell.y)};

    // A field of view above 180 degrees widens the focal length by
    // lens_fov / 180; the output scales shrink by the same factor below.
    const bool fov_applies = exceeds(setup.lens_fov, 180.0f);
    ctx.fov_factor = fov_applies ? setup.lens_fov / 180.0f : 1.0f;
    ctx.focal_length =
        focal_length_of(static_cast<float>(setup.lens_focal_length), pitch, ctx.fov_factor);

    // Optical centre; an unset coordinate means the centre of premain, a
    // whole pixel (an odd size rounds down).
    const int32_t mid_x = pw / 2;
    const int32_t mid_y = ph / 2;
    ctx.opt_center.x = is_tiny(setup.opt_center.x) ? static_cast<float>(mid_x) : setup.opt_center.x;
    ctx.opt_center.y = is_tiny(setup.opt_center.y) ? static_cast<float>(mid_y) : setup.opt_center.y;
    const float cx = ctx.opt_center.x;
    const float cy = ctx.opt_center.y;

    // No optical centre can place a window larger than premain inside it; say
    // so instead of printing an empty (inverted) range for the centre.
    if (ew > pw || eh > ph) {
        log_error("init_warp_param", "Channel %d: eis_output %dx%d is larger than premain %dx%d.\n",
                  ch, ew, eh, pw, ph);
        return -1;
    }

    // A window of the EIS output size centred on the optical centre must lie
    // inside premain.  A centre that is not a number passes none of the
    // comparisons, so it is refused explicitly.
    const bool centre_ok = std::isfinite(cx) && std::isfinite(cy) &&
                           !exceeds(cx + static_cast<float>(hw), static_cast<float>(pw)) &&
                           !is_below(cx, static_cast<float>(hw)) &&
                           !exceeds(cy + static_cast<float>(hh), static_cast<float>(ph)) &&
                           !is_below(cy, static_cast<float>(hh));
    if (!centre_ok) {
        log_error("init_warp_param",
                  "Channel %d: The optical center is invalid, please check it again. Reasonable "
                  "range opt_center.x: [%d, %d], opt_center.y: [%d, %d]\n",
                  ch, hw, pw - hw, hh, ph - hh);
        return -1;
    }
    log_debug("init_warp_param", "Channel %d: focal length %f, optical center (%f, %f)\n", ch,
              static_cast<double>(ctx.focal_length), static_cast<double>(cx),
              static_cast<double>(cy));

    // Warp centre: the output windows are centred on the region of interest
    // when one is set, on the optical centre otherwise.
    if ((setup.roi_control & EIS_ROI_ENABLE) == 0) {
        ctx.roi_ratio = {0.5f, 0.5f};
    } else {
        const int32_t rx = setup.roi_center.x;
        const int32_t ry = setup.roi_center.y;
        if (rx + hw > pw || rx - hw < 0 || ry + hh > ph || ry - hh < 0) {
            log_error("init_warp_param",
                      "Channel %d: The roi center invalid. Reasonable range roi_center.x: [%d, "
                      "%d], roi_center.y: [%d, %d]\n",
                      ch, hw, pw - hw, hh, ph - hh);
            return -1;
        }
        ctx.roi_ratio.x = 0.5f + (cx - static_cast<float>(rx)) / static_cast<float>(ew);
        ctx.roi_ratio.y = 0.5f + (cy - static_cast<float>(ry)) / static_cast<float>(eh);
    }

    eis_window_t &vin = ctx.vin_area;
    vin.width = static_cast<uint32_t>(pw);
    vin.height = static_cast<uint32_t>(ph);
    vin.top = -cy;
    vin.bottom = static_cast<float>(ph) - cy;
    vin.left = -cx;
    vin.right = static_cast<float>(pw) - cx;
    ctx.output_area = place_area(setup.output.width, setup.output.height, ctx.roi_ratio);
    ctx.eis_output_area = place_area(ew, eh, ctx.roi_ratio);

    // Output pixels to premain pixels.
    ctx.grid_scale_x = static_cast<float>(ew) / static_cast<float>(setup.output.width);
    ctx.grid_scale_y = static_cast<float>(eh) / static_cast<float>(setup.output.height);
    if (fov_applies) {
        ctx.grid_scale_x /= ctx.fov_factor;
        ctx.grid_scale_y /= ctx.fov_factor;
        log_debug("init_warp_param", "If artifacts still appear, FoV should be decreased.\n");
    }
    return 0;
}

int init_eis(uint32_t channel, const eis_setup_t *setup) {
    eis_context_t *slot = channel_context(channel);
    if (slot == nullptr || setup == nullptr) return -1;
    eis_context_t &ctx = *slot;

    // A set-up starts from nothing: state bits, thread handles, tables and
    // the user context of an earlier set-up are all gone, so a failure below
    // leaves a harmless, not-set-up channel.  Only the two locks stay: other
    // threads may be waiting on them right now.
    clear_channel_context(ctx);
    ctx.channel_id = channel;

    if (init_warp_param(ctx, *setup) < 0) return -1;

    ctx.hor_table.table_addr = setup->hor_table_addr;
    ctx.ver_table.table_addr = setup->ver_table_addr;
    if (init_warp_table_density(channel, ctx) < 0) return -1;

    ctx.gyro_rad_scale = static_cast<float>(static_cast<double>(setup->gyro_sample_rate) *
                                            setup->gyro_lsb / RAD_PER_DEG);
    ctx.sample_row_span = static_cast<float>(setup->premain.height);

    init_rt_param(ctx, *setup);
    (void)filter_setup(setup);  // reports an odd gravity axis; nothing depends on it
    reset_warp_tables(ctx);

    if (init_eis_timing(ctx, *setup) < 0) return -1;

    init_channel_links(ctx, *setup);
    init_eis_vibrate(ctx, *setup);

    if ((setup->lut_mode & EIS_LUT_MODE_MASK) == EIS_LUT_MODE_ON && init_lens_lut(ctx, *setup) < 0)
        return -1;

    ctx.pixel_pitch.x = pixel_pitch_of(setup->vin_bin.x, setup->vin_cell.x);
    ctx.pixel_pitch.y = pixel_pitch_of(setup->vin_bin.y, setup->vin_cell.y);
    shared_store(ctx.efl_um, static_cast<float>(setup->lens_focal_length));
    // The roll margin is the true roll room, so the room comes first.
    init_true_room(ctx);
    init_eis_margin(ctx, *setup);
    return 0;
}

}  // namespace eis
