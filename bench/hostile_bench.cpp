// Cost of one frame's warp step (as in warp_step_bench.cpp) under the motions
// that are hardest for the fast band, on both paths in the same run: the fast
// path must never cost much more than the reference there.
#include <benchmark/benchmark.h>

#include "bench_setup.h"
#include "channel/context.h"
#include "init/init_sequence.h"
#include "worker/input_window.h"

namespace {

using namespace eis;

void BM_HostileWarpStep(benchmark::State &state) {
    const auto motion = static_cast<eis_bench::hostile_motion>(state.range(0));
    const bool ldc = state.range(1) != 0;
    const eis_bench::path_scope path(state.range(2));
    constexpr uint32_t channel = 0;
    const eis_setup_t setup = eis_bench::hostile_setup(channel, motion, ldc);
    if (init_eis(channel, &setup) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    eis_context_t &ctx = *channel_context(channel);
    shared_fetch_or(ctx.state_flags, STATE_ENABLED);
    eis_bench::fill_hostile_samples(ctx, motion);

    for (auto _ : state) {
        do_eis(ctx);
        benchmark::ClobberMemory();
    }
    state.counters["ver_points"] = ctx.ver_table.rows * ctx.ver_table.cols;
    state.counters["samples"] = ctx.angle_sample_count;
    // Points of the last frame that the fast band left to the full scan.
    state.counters["full_scan_points"] = ctx.band_scratch[BAND_SLOT_TOP].full_scan_points;
}

void hostile_cases_on_both_paths(benchmark::internal::Benchmark *b) {
    b->ArgNames({"motion", "ldc", "fast"});
    for (int motion = 0; motion < eis_bench::HOSTILE_MOTIONS; ++motion)
        for (int ldc : {0, 1})
            for (int fast : {0, 1}) b->Args({motion, ldc, fast});
}

BENCHMARK(BM_HostileWarpStep)->Apply(hostile_cases_on_both_paths)->Unit(benchmark::kMicrosecond);

}  // namespace
