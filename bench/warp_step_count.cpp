// One case of the warp step, run for a number of frames on one path, for
// instruction counts under callgrind (bench/callgrind_warp_step.sh), which
// are exact where timings on a shared machine are not.
//
//   warp_step_count LDC LUT FAST FRAMES [EXACT]   (each 0 or 1; FRAMES > 0)
#include <cstdio>
#include <cstdlib>

#include "bench_setup.h"
#include "channel/context.h"
#include "init/init_sequence.h"
#include "worker/input_window.h"

int main(int argc, char **argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: %s LDC LUT FAST FRAMES [EXACT]\n", argv[0]);
        return 2;
    }
    const bool ldc = std::atoi(argv[1]) != 0;
    const bool lut = std::atoi(argv[2]) != 0;
    const eis_bench::path_scope path(std::atoi(argv[3]));
    const int frames = std::atoi(argv[4]);
    eis_setup_t setup = eis_bench::worst_grid_setup(0, ldc, lut, 1000);
    if (argc == 6 && std::atoi(argv[5]) != 0) setup.flags |= EIS_FLAG_EXACT_GEOMETRY;
    if (frames <= 0 || eis::init_eis(0, &setup) != 0) return 1;
    eis::eis_context_t &ctx = *eis::channel_context(0);
    eis_bench::fill_angle_samples(ctx);
    for (int i = 0; i < frames; ++i) eis::do_eis(ctx);
    // A margin alarm would change the work per frame; report it.
    return ctx.margin_alarm_count == 0 ? 0 : 3;
}
