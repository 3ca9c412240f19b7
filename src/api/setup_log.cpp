// The info-level log of a setup record, written after every successful
// set-up so that an integrator can read back what the channel runs with.
#include "api/setup_log.h"

#include "utils_log.h"

namespace eis {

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
    log_info(func, "eis_setup: gyro_lsb               = %f\n", s.gyro_lsb);
    log_info(func, "eis_setup: gyro_sample_rate (hz)  = %d\n", s.gyro_sample_rate);
    log_info(func, "eis_setup: gyro_shift             = accel (%d, %d, %d), gyro (%d, %d, %d)\n",
             s.gyro_shift.accel_x, s.gyro_shift.accel_y, s.gyro_shift.accel_z, s.gyro_shift.gyro_x,
             s.gyro_shift.gyro_y, s.gyro_shift.gyro_z);
    log_info(func, "eis_setup: gravity_axis           = %d\n", s.gravity_axis);
    log_info(func, "eis_setup: vin                    = %dx%d\n", s.vin.width, s.vin.height);
    log_info(func, "eis_setup: vin_bin                = %dx%d\n", s.vin_bin.x, s.vin_bin.y);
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
    log_info(func, "====================================================\n");
}

}  // namespace eis
