// The info-level log of a setup record, written after every successful
// set-up so that an integrator can read back what the channel runs with.
#include "api/setup_log.h"

#include "eis.h"
#include "utils_log.h"

namespace eis {

namespace {

// The fields beyond those the set-up has always logged come under a name of
// their own, so the lines of the exported function read as they always have.
constexpr const char *kStep = "log_setup_record";

// Both results are string literals, so several can be used in one log call and none needs freeing.
const char *given(bool set) { return set ? "set" : "NULL"; }

// Everything else of the record that the channel runs with: timing, flags,
// filters, geometry, lens tables, detector, buffers and callbacks.  Reserved
// members are not shown.
void log_setup_details(const eis_setup_t &s, bool single_channel_form) {
    // This test is the reverse of the one in log_setup_record, so eis_output is logged exactly
    // once per record: here for eis_setup_mc, under func for eis_setup. Change the two together.
    if (!single_channel_form)
        log_info(kStep, "eis_setup: eis_output             = %dx%d\n", s.eis_output.width,
                 s.eis_output.height);
    log_info(kStep, "eis_setup: gyro_shift.counter     = %u\n", s.gyro_shift.counter);
    // The value as the application gave it; the worker replaces the context's timing values per
    // frame, so a later dump may differ.
    log_info(kStep, "eis_setup: line_time_in_ms (ms)   = %f\n", s.line_time_in_ms);
    log_info(kStep, "eis_setup: flags                  = 0x%04x\n", static_cast<unsigned>(s.flags));
    log_info(kStep, "eis_setup: filter scales p/y/r    = %u/%u/%u\n",
             static_cast<unsigned>(s.pitch_filter_scale), static_cast<unsigned>(s.yaw_filter_scale),
             static_cast<unsigned>(s.rotate_filter_scale));
    log_info(kStep, "eis_setup: smooth_corner_chz      = %u\n",
             static_cast<unsigned>(s.smooth_corner_chz));
    log_info(kStep, "eis_setup: gyro_sample_offset     = %d\n",
             static_cast<int>(s.gyro_sample_offset));
    // The raw value comes first, then its two packed fields. The sensor mode is masked without a
    // shift because it sits in the lowest bits; the filter mode is masked and then shifted down,
    // as filter_mode_of does in the record check.
    log_info(kStep, "eis_setup: modes                  = 0x%02x (sensor_mode %u, filter_mode %u)\n",
             static_cast<unsigned>(s.modes),
             static_cast<unsigned>(s.modes & EIS_MODES_SENSOR_MODE_MASK),
             static_cast<unsigned>((s.modes & EIS_MODES_FILTER_MODE_MASK) >>
                                   EIS_MODES_FILTER_MODE_SHIFT));
    // check_eis_setup does not test this value, and frames under a mode other than 0 or 1 end as
    // DROP_NO_WARP_MODE, so look here when a channel integrates but sends no commands.
    log_info(kStep, "eis_setup: warp_calc_mode         = %u\n",
             static_cast<unsigned>(s.warp_calc_mode));
    log_info(kStep, "eis_setup: axis_bypass            = 0x%02x\n",
             static_cast<unsigned>(s.axis_bypass));
    log_info(kStep, "eis_setup: opt_center             = %fx%f\n",
             static_cast<double>(s.opt_center.x), static_cast<double>(s.opt_center.y));
    log_info(kStep, "eis_setup: roi_control            = 0x%08x, roi_center %dx%d\n", s.roi_control,
             static_cast<int>(s.roi_center.x), static_cast<int>(s.roi_center.y));
    log_info(kStep, "eis_setup: lens_fov (deg)         = %f\n", static_cast<double>(s.lens_fov));
    log_info(kStep, "eis_setup: lut_mode               = 0x%08x\n", s.lut_mode);
    // Only the address is printed and the table is not read: with LUT mode off, check_eis_setup
    // lets a null table through.
    log_info(kStep, "eis_setup: lut_radius             = %u entries at %p\n",
             static_cast<unsigned>(s.lut_radius.total),
             static_cast<const void *>(s.lut_radius.table));
    log_info(kStep, "eis_setup: lut_mem                = %d bytes at %p\n", s.lut_mem_size,
             s.lut_mem_addr);
    log_info(kStep, "eis_setup: vibration_control      = 0x%08x, sensitivity %f\n",
             s.vibration_control, static_cast<double>(s.vibration_sensitivity));
    log_info(kStep, "eis_setup: hor/ver_table_addr     = %p / %p\n",
             static_cast<const void *>(s.hor_table_addr),
             static_cast<const void *>(s.ver_table_addr));
    log_info(kStep, "eis_setup: get_stats_rt           = %s, func_apply_frame_sync %s\n",
             given(s.eis_callback_ops.get_stats_rt != nullptr),
             given(s.eis_frame_sync.func_apply_frame_sync != nullptr));
    // NULL is legal here unless the filter mode is EIS_FILTER_CUSTOMIZED, for which
    // check_eis_setup demands all three.
    log_info(kStep, "eis_setup: filter callbacks p/y/r = %s / %s / %s\n",
             given(s.func_pitch_filter != nullptr), given(s.func_yaw_filter != nullptr),
             given(s.func_rotate_filter != nullptr));
}

}  // namespace

// Prints the application's record, not the values derived from it in the context. The reference
// needs no null test because check_eis_setup has already refused a null setup. setup_channel calls
// this after releasing enable_lock and wipe_lock but still under state_lock, so slow logging
// delays another setup, open or close, not a query.
void log_setup_record(const char *func, uint32_t channel, const eis_setup_t &s,
                      bool single_channel_form) {
    if (single_channel_form)
        log_info(func, "====================== Channel 0 ====================== \n");
    else
        log_info(func, "===================== Channel %d =====================\n",
                 static_cast<int>(channel));
    log_info(func, "eis_setup: accel_full_scale_range = %f\n", s.accel_full_scale_range);
    log_info(func, "eis_setup: accel_lsb              = %f\n", s.accel_lsb);
    log_info(func, "eis_setup: gyro_full_scale_range  = %f\n", s.gyro_full_scale_range);
    // Six decimals can hide a small accepted value: 0.0000001 is not zero to the check, yet prints
    // as 0.000000.
    log_info(func, "eis_setup: gyro_lsb               = %f\n", s.gyro_lsb);
    log_info(func, "eis_setup: gyro_sample_rate (hz)  = %d\n", s.gyro_sample_rate);
    log_info(func, "eis_setup: gyro_shift             = accel (%d, %d, %d), gyro (%d, %d, %d)\n",
             s.gyro_shift.accel_x, s.gyro_shift.accel_y, s.gyro_shift.accel_z, s.gyro_shift.gyro_x,
             s.gyro_shift.gyro_y, s.gyro_shift.gyro_z);
    log_info(func, "eis_setup: gravity_axis           = %d\n", s.gravity_axis);
    log_info(func, "eis_setup: vin                    = %dx%d\n", s.vin.width, s.vin.height);
    log_info(func, "eis_setup: vin_bin                = %dx%d\n", s.vin_bin.x, s.vin_bin.y);
    // Multiplied by vin_bin this gives the pixel pitch: bin 2 with a 1.5 um cell is 3 um, so a
    // 6000 um lens has a focal length of 2000 pixels.
    log_info(func, "eis_setup: vin_cell (um)          = %fx%f\n", s.vin_cell.x, s.vin_cell.y);
    log_info(func, "eis_setup: vin_frame_rate (hz)    = %f\n", s.vin_frame_rate);
    log_info(func, "eis_setup: vin_vblank (ms)        = %f\n", s.vin_vblank);
    log_info(func, "eis_setup: premain_input          = %dx%d + offset %dx%d\n",
             s.premain_input.width, s.premain_input.height, s.premain_input.offset_x,
             s.premain_input.offset_y);
    log_info(func, "eis_setup: premain                = %dx%d\n", s.premain.width,
             s.premain.height);
    if (single_channel_form)
        log_info(func, "eis_setup: eis_output             = %dx%d\n", s.eis_output.width,
                 s.eis_output.height);
    log_info(func, "eis_setup: output                 = %dx%d\n", s.output.width, s.output.height);
    log_info(func, "eis_setup: lens_focal_length (um) = %d\n", s.lens_focal_length);
    // These lines carry kStep instead of func, so a log filtered by the exported function's name
    // lacks them.
    log_setup_details(s, single_channel_form);
    log_info(func, "====================================================\n");
}

}  // namespace eis
