// Set-up records shared by the benchmarks: the largest warp grid the library
// lays out (32 x 32 vertical points, 32 horizontal columns, up to 32
// horizontal rows) on an output of 992 x 496 pixels.
#ifndef EIS_BENCH_BENCH_SETUP_H
#define EIS_BENCH_BENCH_SETUP_H

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "channel/context.h"
#include "eis.h"
#include "geometry/vcoord_band.h"

namespace eis_bench {

// A valid record for `channel` with its own table buffers (and lens memory
// when `lens_lut` is set).  The callbacks are left to the caller.
// gyro_rate_hz sets the samples per 30 fps frame.
eis_setup_t worst_grid_setup(uint32_t channel, bool ldc, bool lens_lut, int32_t gyro_rate_hz);

// The suite's ordinary camera (1920 x 1080 rolling shutter, a 1728 x 976
// window, 1 kHz gyro, 30 fps, action filter) with its own table buffers.
eis_setup_t ordinary_camera_setup(uint32_t channel);

// Angle samples of one frame with a rotation that changes over the exposure
// (about half a degree of yaw and pitch, a quarter degree of roll), spread
// over the frame's rows: 256 samples.
void fill_angle_samples(eis::eis_context_t &ctx);

// Motions under which the fast band's bound prunes little, so that it would
// evaluate nearly every sample for every point: the worst cases of the fast
// path, beside the reference in the same run.
enum class hostile_motion : int {
    // A steady turn about all three axes, seen by a 20 x 16 sensor: all
    // samples expose nearly the same few rows.
    constant_rotation_tiny_sensor = 0,
    // Pitch that moves every source row along with the rolling shutter, so
    // each point stays at the same distance from every sample's row.
    pitch_follows_rows = 1,
    // The ordinary motion with a spike on every eighth sample.
    gyro_spikes = 2,
    // A random roll at every sample.
    random_roll = 3,
};
constexpr int HOSTILE_MOTIONS = 4;
const char *hostile_motion_name(hostile_motion m);

// The worst grid of worst_grid_setup for the motion (its sensor included).
eis_setup_t hostile_setup(uint32_t channel, hostile_motion m, bool ldc);

// 256 angle samples of the motion over the frame's rows.
void fill_hostile_samples(eis::eis_context_t &ctx, hostile_motion m);

// Runs the band on the path given by a benchmark argument (0 reference, 1
// fast) while in scope.
class path_scope {
public:
    explicit path_scope(int64_t fast) : before_(eis::band_path()) {
        eis::set_band_path(fast != 0 ? eis::band_path_t::fast : eis::band_path_t::reference);
    }
    ~path_scope() { eis::set_band_path(before_); }
    path_scope(const path_scope &) = delete;
    path_scope &operator=(const path_scope &) = delete;

private:
    eis::band_path_t before_;
};

// The lens cases (LDC off, LDC on, lens LUT), each on the reference and on
// the fast band path, so that both paths of a case run in the same run, with
// the specified and with the exact geometry: arguments ldc, lut, exact, fast.
void lens_cases_on_both_paths(benchmark::internal::Benchmark *b);

// p-th percentile (0..100) of the values, which are reordered.
double percentile(std::vector<double> &values, double p);

}  // namespace eis_bench

#endif
