// Set-up records shared by the benchmarks: the largest warp grid the library
// lays out (32 x 32 vertical points, 32 horizontal columns, up to 32
// horizontal rows) on an output of 992 x 496 pixels.
#ifndef EIS_BENCH_BENCH_SETUP_H
#define EIS_BENCH_BENCH_SETUP_H

#include <cstdint>

#include "eis.h"

namespace eis_bench {

// A valid record for `channel` with its own table buffers (and lens memory
// when `lens_lut` is set).  The callbacks are left to the caller.
// gyro_rate_hz sets the samples per 30 fps frame.
eis_setup_t worst_grid_setup(uint32_t channel, bool ldc, bool lens_lut, int32_t gyro_rate_hz);

}  // namespace eis_bench

#endif
