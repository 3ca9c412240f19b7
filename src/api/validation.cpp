// check_eis_setup: the gate in front of every setup.  It refuses only what
// the rest of the library cannot work without or what is plainly
// contradictory; derived values are checked again by the initialisation.
#include "api/validation.h"

#include <cmath>

#include "common/numeric.h"
#include "init/sensor_timing.h"
#include "utils_log.h"

namespace eis {

namespace {

constexpr const char *kStep = "check_eis_setup";

// Above this focal length (um) distortion correction makes no sense.
constexpr int32_t LDC_MAX_FOCAL_LENGTH_UM = 35000;

// The advice on the gyro rate asks for this many samples per frame.
constexpr double MIN_SAMPLES_PER_FRAME = 10.0;

int refuse(const char *text) {
    log_error(kStep, "%s", text);
    return -1;
}

bool has_negative_size(const eis_setup_t &s) {
    // The later checks test low bits and compare signed values, so a negative
    // size would pass them and turn into a huge unsigned window size.
    return s.vin.width < 0 || s.vin.height < 0 || s.premain.width < 0 || s.premain.height < 0 ||
           s.output.width < 0 || s.output.height < 0 || s.eis_output.width < 0 ||
           s.eis_output.height < 0;
}

uint32_t filter_mode_of(const eis_setup_t &s) {
    return (static_cast<uint32_t>(s.modes) & EIS_MODES_FILTER_MODE_MASK) >>
           EIS_MODES_FILTER_MODE_SHIFT;
}

bool lut_mode_on(const eis_setup_t &s) {
    return (s.lut_mode & EIS_LUT_MODE_MASK) == EIS_LUT_MODE_ON;
}

// Micrometres per premain pixel along one axis, as the set-up forms it, is a
// usable divisor of the focal length: positive, finite, and small enough
// not to leave an infinite focal length.
bool usable_pixel_pitch(int32_t bin, double cell, int32_t focal_um) {
    const float pitch = static_cast<float>(static_cast<double>(bin) * cell);
    return std::isfinite(pitch) && pitch > 0.0f &&
           std::isfinite(static_cast<float>(focal_um) / pitch);
}

// Values that leave every result of the channel meaningless: a division by
// zero, an infinite or NaN operand.  Checked after every other check of the
// record, so a record that one of those refuses keeps its message.
int check_meaningless_values(const eis_setup_t &s) {
    if (s.gyro_sample_rate < 1) {
        log_error(kStep, "gyro_sample_rate %d Hz must be at least 1.\n", s.gyro_sample_rate);
        return -1;
    }
    const float gyro_lsb = static_cast<float>(s.gyro_lsb);
    if (!std::isfinite(gyro_lsb) || gyro_lsb == 0.0f) {
        log_error(kStep, "gyro_lsb %f can not be zero, infinite or NaN.\n", s.gyro_lsb);
        return -1;
    }
    if (s.vin_bin.x < 1 || s.vin_bin.y < 1) {
        log_error(kStep, "vin_bin %dx%d: binning factors must be at least 1.\n", s.vin_bin.x,
                  s.vin_bin.y);
        return -1;
    }
    if (!usable_pixel_pitch(s.vin_bin.x, s.vin_cell.x, s.lens_focal_length) ||
        !usable_pixel_pitch(s.vin_bin.y, s.vin_cell.y, s.lens_focal_length)) {
        log_error(kStep, "vin_cell %fx%f um: pixel cells must be positive and finite.\n",
                  s.vin_cell.x, s.vin_cell.y);
        return -1;
    }
    // A frame rate of 0 is refused by the timing step of the initialisation.
    if (!std::isfinite(s.vin_frame_rate)) {
        log_error(kStep, "vin_frame_rate %f is not a finite number.\n", s.vin_frame_rate);
        return -1;
    }
    // A blanking longer than the frame is refused by the timing step.
    if (!blanking_is_meaningful(s.vin_vblank)) {
        log_error(kStep, "vin_vblank %f ms must be finite and not negative.\n", s.vin_vblank);
        return -1;
    }
    if (!std::isfinite(s.line_time_in_ms)) {
        log_error(kStep, "line_time_in_ms %f is not a finite number.\n", s.line_time_in_ms);
        return -1;
    }
    if (!std::isfinite(s.lens_fov)) {
        log_error(kStep, "lens_fov %f is not a finite number.\n", static_cast<double>(s.lens_fov));
        return -1;
    }
    // The output size divides the EIS output size into the grid scales.
    if (s.output.width == 0 || s.output.height == 0) {
        log_error(kStep, "output size %dx%d can not be zero.\n", s.output.width, s.output.height);
        return -1;
    }
    return 0;
}

// One frame's samples arrive in one statistics buffer; a rate that puts more
// into a frame than the buffer holds gets every frame dropped.
int check_samples_per_frame(const eis_setup_t &s) {
    if (is_tiny(static_cast<float>(s.vin_frame_rate))) return 0;  // refused by the timing step
    const double per_frame = static_cast<double>(s.gyro_sample_rate) / s.vin_frame_rate;
    if (!exceeds(static_cast<float>(per_frame), static_cast<float>(EIS_MAX_GYRO_SAMPLES))) return 0;
    log_error(kStep,
              "gyro_sample_rate %d Hz at vin_frame_rate %f Hz gives %f gyro samples per frame, "
              "more than the %d one frame holds.\n",
              s.gyro_sample_rate, s.vin_frame_rate, per_frame, EIS_MAX_GYRO_SAMPLES);
    return -1;
}

}  // namespace

int check_eis_setup(uint32_t channel, const eis_setup_t *setup) {
    if (setup == nullptr) return refuse("setup pointer NULL\n");
    const eis_setup_t &s = *setup;

    if (static_cast<uint32_t>(s.channel_id) != channel) return refuse("Setup for wrong channel.\n");

    if (has_negative_size(s)) return refuse("Image sizes can not be negative.\n");

    if (s.eis_output.width == 0 || s.eis_output.height == 0)
        return refuse("EIS output size can not be zero.\n");

    // The warp engine writes the output in blocks of 16 x 8 pixels.
    if ((s.eis_output.width & 0xF) != 0 || (s.eis_output.height & 0x7) != 0) {
        log_error(kStep,
                  "eis_output_width %d must be multiple of 16, eis_output_height %d must be "
                  "multiple of 8\n",
                  s.eis_output.width, s.eis_output.height);
        return -1;
    }

    if (s.vin.height == 0) return refuse("VIN height can not be zero.\n");

    if (s.eis_output.width > s.vin.width || s.eis_output.height > s.vin.height)
        return refuse("eis output window is out of VIN domain.\n");

    if (filter_mode_of(s) == EIS_FILTER_CUSTOMIZED &&
        (s.func_pitch_filter == nullptr || s.func_yaw_filter == nullptr ||
         s.func_rotate_filter == nullptr))
        return refuse(
            "Please implement customized filter function for "
            "func_pitch_filter/func_yaw_filter/func_rotate_filter.\n");

    // Advice only: too few samples per frame make the exposure window coarse.
    if (static_cast<double>(s.gyro_sample_rate) / s.vin_frame_rate < MIN_SAMPLES_PER_FRAME)
        log_info(kStep,
                 "The gyro sample rate should be at least %d to guarantee EIS result when VIN "
                 "fps is %f.\n",
                 trunc_i32(s.vin_frame_rate * MIN_SAMPLES_PER_FRAME), s.vin_frame_rate);

    if (s.eis_callback_ops.get_stats_rt == nullptr ||
        s.eis_frame_sync.func_apply_frame_sync == nullptr)
        return refuse(
            "Please set callback function for eis_callback_ops.get_stats_rt and "
            "eis_frame_sync.func_apply_frame_sync.\n");

    // Every processed frame and the restore at close write both buffers.
    if (s.hor_table_addr == nullptr || s.ver_table_addr == nullptr)
        return refuse("Please set warp table buffers hor_table_addr and ver_table_addr.\n");

    if (s.eis_callback_ops.apply_warp != nullptr || s.eis_callback_ops.get_stat != nullptr)
        log_info(kStep,
                 "Function eis_get_stat_func_t and eis_apply_warp_func_t have been deprecated.\n");

    if (lut_mode_on(s) && s.lut_mem_addr == nullptr)
        return refuse("Lut mode memory address NULL.\n");

    // The lens tables are built from the radius table, read in place.
    if (lut_mode_on(s) && s.lut_radius.table == nullptr)
        return refuse("Please set the radius look up table lut_radius.table for lut mode.\n");

    if (s.lut_mem_addr != nullptr && s.lut_mem_size == 0)
        return refuse("Heap information invalid.\n");

    if (s.lens_focal_length > LDC_MAX_FOCAL_LENGTH_UM && (s.flags & EIS_FLAG_LDC_ENABLE) != 0) {
        log_error(kStep, "It is not reasonable to enable LDC for the lens (EFL = %dmm)\n",
                  s.lens_focal_length);
        return -1;
    }

    if (check_meaningless_values(s) < 0) return -1;
    return check_samples_per_frame(s);
}

}  // namespace eis
