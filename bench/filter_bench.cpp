// Cost of one frame's motion filter pass (step 2 of the frame): a 1 kHz batch
// of 34 samples through the action filter and through the smoothing filter,
// in the same run as the warp step, whose cost it is compared with.
#include <benchmark/benchmark.h>

#include <vector>

#include "bench_setup.h"
#include "channel/context.h"
#include "filter_motion.h"
#include "init/init_sequence.h"
#include "worker/motion_filters.h"

namespace {

using namespace eis;
using eis_bench::filter_motion;

// Sets up channel 0 with the action filter or the smoothing filter.
bool set_up_filter(benchmark::State &state, bool smooth, eis_setup_t &setup) {
    if (smooth) setup.flags |= EIS_FLAG_SMOOTH_FILTER;
    if (init_eis(0, &setup) != 0) {
        state.SkipWithError("set-up failed");
        return false;
    }
    eis_bench::set_filter_batch_length(*channel_context(0));
    return true;
}

// The same batch of quiet shake, from the frame's own statistics buffer, on
// the worst grid's camera.
void BM_FilterPass(benchmark::State &state) {
    eis_setup_t setup =
        eis_bench::worst_grid_setup(0, false, false, eis_bench::FILTER_GYRO_RATE_HZ);
    if (!set_up_filter(state, state.range(0) != 0, setup)) return;
    eis_context_t &ctx = *channel_context(0);
    const std::vector<eis_stats_t> batch =
        eis_bench::filter_motion_batches(filter_motion::quiet_shake, setup);
    ctx.stats = batch.front();

    for (auto _ : state) {
        filter_frame_samples(ctx);
        benchmark::ClobberMemory();
    }
    state.counters["samples"] = eis_bench::FILTER_BATCH;
}

BENCHMARK(BM_FilterPass)->ArgName("smooth")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// A moving camera: each iteration feeds the next batch of the motion's loop,
// which is laid out before the timed loop; one loop runs first, so that the
// filter is timed on the motion under way rather than on its start.  The
// camera is the suite's ordinary one, whose room (about 3.4 degrees of yaw,
// 1.6 of pitch, 2.7 of roll) the motions reach as they would on a camera;
// the worst grid's window has several times that room and would keep the
// filter's paths near the border from running.
void BM_FilterMotion(benchmark::State &state) {
    const auto motion = static_cast<filter_motion>(state.range(0));
    eis_setup_t setup = eis_bench::ordinary_camera_setup(0);
    if (!set_up_filter(state, state.range(1) != 0, setup)) return;
    eis_context_t &ctx = *channel_context(0);
    const std::vector<eis_stats_t> batches = eis_bench::filter_motion_batches(motion, setup);
    for (const eis_stats_t &b : batches) eis_bench::run_filter_pass(ctx, b);

    size_t next = 0;
    for (auto _ : state) {
        eis_bench::run_filter_pass(ctx, batches[next]);
        benchmark::ClobberMemory();
        if (++next == batches.size()) next = 0;
    }
    state.counters["samples"] = eis_bench::FILTER_BATCH;
}

void moving_cameras(benchmark::internal::Benchmark *b) {
    b->ArgNames({"motion", "smooth"});
    for (int m = 1; m < eis_bench::FILTER_MOTIONS; ++m)
        for (int smooth : {0, 1}) b->Args({m, smooth});
}

BENCHMARK(BM_FilterMotion)->Apply(moving_cameras)->Unit(benchmark::kMicrosecond);

}  // namespace
