#include "bench_setup.h"

#include <cstring>

namespace eis_bench {

namespace {

constexpr int kTableEntries = EIS_WARP_TABLE_BUFFER_SIZE / 2;
alignas(64) int16_t g_hor_tables[EIS_MAX_CHANNELS][kTableEntries];
alignas(64) int16_t g_ver_tables[EIS_MAX_CHANNELS][kTableEntries];

// An equidistant lens of 1500 pixels focal length, one radius per degree up
// to 60 degrees off axis.
constexpr int kLutEntries = 61;
float g_lut_radius[kLutEntries];
alignas(8) uint8_t g_lut_memory[EIS_MAX_CHANNELS][64 * 1024];

}  // namespace

eis_setup_t worst_grid_setup(uint32_t channel, bool ldc, bool lens_lut, int32_t gyro_rate_hz) {
    eis_setup_t s;
    std::memset(&s, 0, sizeof s);
    s.accel_full_scale_range = 4.0;
    s.accel_lsb = 8192.0;
    s.gyro_full_scale_range = 2000.0;
    s.gyro_lsb = 16.4;
    s.gyro_sample_rate = gyro_rate_hz;
    s.gravity_axis = 2;
    s.vin = {1280, 720};
    s.vin_bin = {1, 1};
    s.vin_cell = {2.0, 2.0};
    s.vin_frame_rate = 30.0;
    s.vin_vblank = 1.0;
    s.premain_input = {1280, 720, 0, 0};
    s.premain = {1280, 720};
    // 992 columns give 32 points at 32 (vertical) and 32 at 32 (horizontal),
    // 496 rows 32 points at 16; the EIS window keeps the input near 496 rows.
    s.output = {992, 496};
    s.eis_output = {928, 488};
    s.lens_focal_length = 3000;
    s.lens_fov = 120.0f;
    s.hor_table_addr = g_hor_tables[channel];
    s.ver_table_addr = g_ver_tables[channel];
    s.channel_id = static_cast<uint8_t>(channel);
    s.modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, EIS_FILTER_ACTION);
    s.warp_calc_mode = EIS_WARP_CALC_WORKER;
    if (ldc) s.flags |= EIS_FLAG_LDC_ENABLE;
    if (lens_lut) {
        for (int i = 0; i < kLutEntries; ++i)
            g_lut_radius[i] = 1500.0f * static_cast<float>(i) * 3.1415925f / 180.0f;
        s.lut_mode = EIS_LUT_MODE_ON;
        s.lut_radius.table = g_lut_radius;
        s.lut_radius.total = kLutEntries;
        s.lut_mem_addr = g_lut_memory[channel];
        s.lut_mem_size = static_cast<int32_t>(sizeof g_lut_memory[channel]);
    }
    return s;
}

}  // namespace eis_bench
