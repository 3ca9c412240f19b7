#include "bench_setup.h"

#include "support/setup_builder.h"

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
    // The suite's ordinary camera (1 kHz gyro, 30 fps, rolling shutter,
    // action filter, worker mode) on a smaller sensor and the worst grid.
    eis_setup_t s = eis_test::default_setup(channel);
    s.gyro_sample_rate = gyro_rate_hz;
    s.vin = {1280, 720};
    s.premain_input = {1280, 720, 0, 0};
    s.premain = {1280, 720};
    // 992 columns give 32 points at 32 (vertical) and 32 at 32 (horizontal),
    // 496 rows 32 points at 16; the EIS window keeps the input near 496 rows.
    s.output = {992, 496};
    s.eis_output = {928, 488};
    s.hor_table_addr = g_hor_tables[channel];
    s.ver_table_addr = g_ver_tables[channel];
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
