// The motion filter pass on one of the motions of filter_motion.h, for
// instruction counts under callgrind (bench/callgrind_filter_pass.sh), which
// are exact where timings on a shared machine are not.
//
//   filter_pass_count MOTION SMOOTH LOOPS
//
// MOTION is one of filter_motion (0 to 3), SMOOTH 0 (the action filter) or 1
// (the smoothing filter), LOOPS > 0.  One loop of the motion's batches
// (FILTER_LOOP_BATCHES of them; the quiet shake's one batch as often) runs
// first, then LOOPS loops inside measured_batches, the only function whose
// instructions the script collects.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_setup.h"
#include "channel/context.h"
#include "filter_motion.h"
#include "init/init_sequence.h"

// Not inlined, so that callgrind can collect this call alone.
__attribute__((noinline)) void measured_batches(eis::eis_context_t &ctx,
                                                const std::vector<eis_stats_t> &batches,
                                                int count) {
    for (int i = 0; i < count; ++i)
        eis_bench::run_filter_pass(ctx, batches[static_cast<size_t>(i) % batches.size()]);
}

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s MOTION SMOOTH LOOPS\n", argv[0]);
        return 2;
    }
    const int motion = std::atoi(argv[1]);
    const bool smooth = std::atoi(argv[2]) != 0;
    const int loops = std::atoi(argv[3]);
    if (motion < 0 || motion >= eis_bench::FILTER_MOTIONS || loops <= 0) return 2;
    // The cameras of bench/filter_bench.cpp: the worst grid's for the quiet
    // shake, the ordinary one for the moving cameras.
    const auto which = static_cast<eis_bench::filter_motion>(motion);
    eis_setup_t setup =
        which == eis_bench::filter_motion::quiet_shake
            ? eis_bench::worst_grid_setup(0, false, false, eis_bench::FILTER_GYRO_RATE_HZ)
            : eis_bench::ordinary_camera_setup(0);
    if (smooth) setup.flags |= EIS_FLAG_SMOOTH_FILTER;
    if (eis::init_eis(0, &setup) != 0) return 1;
    eis::eis_context_t &ctx = *eis::channel_context(0);
    eis_bench::set_filter_batch_length(ctx);
    const std::vector<eis_stats_t> batches = eis_bench::filter_motion_batches(which, setup);
    for (int i = 0; i < eis_bench::FILTER_LOOP_BATCHES; ++i)
        eis_bench::run_filter_pass(ctx, batches[static_cast<size_t>(i) % batches.size()]);
    measured_batches(ctx, batches, loops * eis_bench::FILTER_LOOP_BATCHES);
    return 0;
}
