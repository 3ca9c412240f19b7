/*
 * Builds the cameras, angle samples and argument lists that the benchmarks run on, and picks
 * percentiles from their timings. A set-up function starts from the test suite's default record
 * and points it at static buffers belonging to the channel, so the record stays usable after the
 * function returns. The sample fillers work on a context instead and read its row geometry, so the
 * channel has to be initialised before they are called. Inputs are deterministic, which lets the
 * reference and fast paths be timed on the same data.
 */
#include "bench_setup.h"

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>

#include "geometry/camera_model.h"
#include "support/setup_builder.h"
#include "worker/motion_filters.h"

namespace eis_bench {

namespace {

// Halved because an int16_t takes two bytes, so each table occupies EIS_WARP_TABLE_BUFFER_SIZE
// bytes.
constexpr int kTableEntries = EIS_WARP_TABLE_BUFFER_SIZE / 2;
alignas(64) int16_t g_hor_tables[EIS_MAX_CHANNELS][kTableEntries];
alignas(64) int16_t g_ver_tables[EIS_MAX_CHANNELS][kTableEntries];

// An equidistant lens of 1500 pixels focal length, one radius per degree up
// to 60 degrees off axis.
constexpr int kLutEntries = 61;
// Shared by all channels, since each set-up with a lens LUT writes the same radii; the working
// memory below is separate for each channel.
float g_lut_radius[kLutEntries];
alignas(8) uint8_t g_lut_memory[EIS_MAX_CHANNELS][64 * 1024];

}  // namespace

// The channel indexes the static buffers directly and must be below EIS_MAX_CHANNELS. At 30 fps a
// rate of 7680 Hz gives 256 samples per frame, and 1000 Hz gives 33 or 34.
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
        // An equidistant lens has radius = focal length times angle in radians, so entry 60 is
        // 1500 * 1.047, about 1571 pixels.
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

eis_setup_t ordinary_camera_setup(uint32_t channel) {
    eis_setup_t s = eis_test::default_setup(channel);
    s.hor_table_addr = g_hor_tables[channel];
    s.ver_table_addr = g_ver_tables[channel];
    return s;
}

void fill_angle_samples(eis::eis_context_t &ctx) {
    constexpr int n = EIS_MAX_GYRO_SAMPLES;
    // 256 samples have 255 gaps between them, so the first lies on vin_area.top and the last a
    // full sample_row_span below it.
    const float row_step = ctx.sample_row_span / static_cast<float>(n - 1);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / (n - 1);
        eis::angle_sample_t &s = ctx.angle_samples[i];
        // Angles are in radians: 0.008 is about 0.46 degrees, and the roll runs from -0.002 to
        // 0.002.
        eis::fill_angle_block(s.yaw, 0.008 * std::sin(3.0 * t));
        eis::fill_angle_block(s.pitch, 0.006 * std::cos(2.0 * t));
        eis::fill_angle_block(s.rotate, 0.004 * (t - 0.5));
        s.row = ctx.vin_area.top + static_cast<float>(i) * row_step;
    }
    ctx.angle_sample_count = n;
}

const char *hostile_motion_name(hostile_motion m) {
    switch (m) {
        case hostile_motion::constant_rotation_tiny_sensor: return "constant rotation, 20x16";
        case hostile_motion::pitch_follows_rows: return "pitch following the rows";
        case hostile_motion::gyro_spikes: return "gyro spikes";
        case hostile_motion::random_roll: return "random roll at every sample";
    }
    return "?";
}

eis_setup_t hostile_setup(uint32_t channel, hostile_motion m, bool ldc) {
    eis_setup_t s = worst_grid_setup(channel, ldc, false, 7680);
    // Only the input side shrinks, with a window that still fits inside 20 x 16. The output stays
    // 992 x 496, so many output points fall on very few source rows.
    if (m == hostile_motion::constant_rotation_tiny_sensor) {
        s.vin = {20, 16};
        s.premain_input = {20, 16, 0, 0};
        s.premain = {20, 16};
        s.eis_output = {16, 8};
    }
    return s;
}

void fill_hostile_samples(eis::eis_context_t &ctx, hostile_motion m) {
    constexpr int n = EIS_MAX_GYRO_SAMPLES;
    const float row_step = ctx.sample_row_span / static_cast<float>(n - 1);
    // The fixed seed repeats the same rolls on each call, so both band paths see identical
    // samples.
    std::mt19937 rng(20261226);
    std::uniform_real_distribution<double> unit(-1.0, 1.0);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / (n - 1);
        const float row = ctx.vin_area.top + static_cast<float>(i) * row_step;
        // The same motion as fill_angle_samples; the cases below replace it, add to it or change a
        // single axis.
        double yaw = 0.008 * std::sin(3.0 * t);
        double pitch = 0.006 * std::cos(2.0 * t);
        double roll = 0.004 * (t - 0.5);
        switch (m) {
            case hostile_motion::constant_rotation_tiny_sensor:
                yaw = 0.3 * t;
                pitch = 0.3 * t;
                roll = 0.5 * t;
                break;
            // With d rows between the sample and the top, the pitch is atan(d / f), and f *
            // tan(pitch) gives d back: a sample 100 rows down shifts the image by 100 rows.
            case hostile_motion::pitch_follows_rows:
                // f tan(pitch) grows as the exposure row does.
                pitch = std::atan(static_cast<double>(row - ctx.vin_area.top) /
                                  static_cast<double>(ctx.focal_length));
                break;
            case hostile_motion::gyro_spikes:
                // Hits samples 4, 12 and so on up to 252, which is 32 of the 256; the first and
                // last samples keep the ordinary motion.
                if (i % 8 == 4) {
                    yaw += 0.02;
                    pitch -= 0.02;
                    roll += 0.03;
                }
                break;
            case hostile_motion::random_roll: roll = 0.02 * unit(rng); break;
        }
        eis::angle_sample_t &s = ctx.angle_samples[i];
        eis::fill_angle_block(s.yaw, yaw);
        eis::fill_angle_block(s.pitch, pitch);
        eis::fill_angle_block(s.rotate, roll);
        s.row = row;
    }
    ctx.angle_sample_count = n;
}

// Registers 2 * 3 * 2 = 12 cases. The fast flag varies quickest, so the two paths of a case are
// registered next to each other. The benchmarks read the values by position, state.range(0) to
// state.range(3), so the order here must match theirs.
void lens_cases_on_both_paths(benchmark::internal::Benchmark *b) {
    b->ArgNames({"ldc", "lut", "exact", "fast"});
    for (int exact : {0, 1})
        for (const auto &[ldc, lut] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{0, 1}})
            for (int fast : {0, 1}) b->Args({ldc, lut, exact, fast});
}

// Nearest-rank percentile, always one of the values and never interpolated. For 200 values and p =
// 99 the rank is 198, hence index 197; p = 0 is raised to rank 1, the smallest. An empty list
// gives 0.
double percentile(std::vector<double> &values, double p) {
    if (values.empty()) return 0.0;
    const double rank = std::ceil(p / 100.0 * static_cast<double>(values.size()));
    const size_t k = std::min(values.size(), static_cast<size_t>(std::max(rank, 1.0))) - 1;
    // Only position k is sure to hold its sorted value afterwards. The values themselves are kept,
    // so the same vector can be asked for another percentile.
    std::nth_element(values.begin(), values.begin() + static_cast<long>(k), values.end());
    return values[k];
}

}  // namespace eis_bench
