/*
 * Builds the baseline setup record that FakeApp starts from and then completes with its callbacks
 * and tables.
 */
#include "support/setup_builder.h"

#include <cstring>

namespace eis_test {

eis_setup_t default_setup(uint32_t channel) {
    eis_setup_t s;
    // Fields not assigned below stay zero, so a test sets only what it needs.
    std::memset(&s, 0, sizeof s);
    s.accel_full_scale_range = 4.0;
    s.accel_lsb = 8192.0;
    s.gyro_full_scale_range = 2000.0;
    s.gyro_lsb = 16.4;
    s.gyro_sample_rate = 1000;
    s.gravity_axis = 2;
    s.vin = {1920, 1080};
    s.vin_bin = {1, 1};
    s.vin_cell = {2.0, 2.0};
    s.vin_frame_rate = 30.0;
    s.vin_vblank = 1.0;
    s.premain_input = {1920, 1080, 0, 0};
    s.premain = {1920, 1080};
    s.output = {1920, 1080};
    s.lens_focal_length = 3000;
    s.eis_output = {1728, 976};
    s.lens_fov = 120.0f;
    // Narrowed to 8 bits, so 256 would become 0; the range is not checked here.
    s.channel_id = static_cast<uint8_t>(channel);
    s.modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, EIS_FILTER_ACTION);
    s.warp_calc_mode = EIS_WARP_CALC_WORKER;
    return s;
}

}  // namespace eis_test
