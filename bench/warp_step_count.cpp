// One case of the warp step, run for a number of frames on one path, for
// instruction counts under callgrind (bench/callgrind_warp_step.sh), which
// are exact where timings on a shared machine are not.
//
//   warp_step_count LDC LUT FAST FRAMES [EXACT [MOTION]]
//
// LDC, LUT, FAST and EXACT are 0 or 1, FRAMES > 0; MOTION, when given, is one
// of the hostile motions of bench_setup.h (0 to 3) in place of the ordinary
// one, with its own set-up (LUT must then be 0).
#include <cstdio>
#include <cstdlib>

#include "bench_setup.h"
#include "channel/context.h"
#include "init/init_sequence.h"
#include "worker/input_window.h"

int main(int argc, char **argv) {
    if (argc < 5 || argc > 7) {
        std::fprintf(stderr, "usage: %s LDC LUT FAST FRAMES [EXACT [MOTION]]\n", argv[0]);
        return 2;
    }
    const bool ldc = std::atoi(argv[1]) != 0;
    const bool lut = std::atoi(argv[2]) != 0;
    const eis_bench::path_scope path(std::atoi(argv[3]));
    const int frames = std::atoi(argv[4]);
    const int motion = argc == 7 ? std::atoi(argv[6]) : -1;
    if (motion >= eis_bench::HOSTILE_MOTIONS || (motion >= 0 && lut)) return 2;
    const auto hostile = static_cast<eis_bench::hostile_motion>(motion);
    eis_setup_t setup = motion >= 0 ? eis_bench::hostile_setup(0, hostile, ldc)
                                    : eis_bench::worst_grid_setup(0, ldc, lut, 1000);
    if (argc >= 6 && std::atoi(argv[5]) != 0) setup.flags |= EIS_FLAG_EXACT_GEOMETRY;
    if (frames <= 0 || eis::init_eis(0, &setup) != 0) return 1;
    eis::eis_context_t &ctx = *eis::channel_context(0);
    if (motion >= 0)
        eis_bench::fill_hostile_samples(ctx, hostile);
    else
        eis_bench::fill_angle_samples(ctx);
    for (int i = 0; i < frames; ++i) eis::do_eis(ctx);
    // A margin alarm would change the work per frame; report it.  The hostile
    // motions run far beyond the margins, so there it is expected: what they
    // measure is the band, which runs before the window is checked.
    return motion >= 0 || ctx.margin_alarm_count == 0 ? 0 : 3;
}
