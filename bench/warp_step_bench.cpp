// Cost of one frame's warp step on the worker (vertical grid over all rows,
// input window, horizontal vectors, both tables) on the largest grid with a
// full batch of 256 angle samples.
#include <benchmark/benchmark.h>

#include "bench_setup.h"
#include "channel/context.h"
#include "geometry/vcoord_band.h"
#include "init/init_sequence.h"
#include "worker/input_window.h"
#include "worker/motion_filters.h"

namespace {

using namespace eis;

void BM_WarpStep(benchmark::State &state) {
    const bool ldc = state.range(0) != 0;
    const bool lut = state.range(1) != 0;
    const eis_bench::path_scope path(state.range(3));
    constexpr uint32_t channel = 0;
    eis_setup_t setup = eis_bench::worst_grid_setup(channel, ldc, lut, 1000);
    if (state.range(2) != 0) setup.flags |= EIS_FLAG_EXACT_GEOMETRY;
    if (init_eis(channel, &setup) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    eis_context_t &ctx = *channel_context(channel);
    shared_fetch_or(ctx.state_flags, STATE_ENABLED);
    eis_bench::fill_angle_samples(ctx);

    for (auto _ : state) {
        do_eis(ctx);
        benchmark::ClobberMemory();
    }

    state.counters["ver_points"] = ctx.ver_table.rows * ctx.ver_table.cols;
    state.counters["hor_points"] = ctx.hor_table.rows * ctx.hor_table.cols;
    state.counters["samples"] = ctx.angle_sample_count;
    state.counters["input_h"] = ctx.warp_cmd.input_height;
    state.counters["accepted"] = ctx.margin_alarm_count == 0 ? 1 : 0;
}

// Both paths of each case in the same run, so their ratio is not a matter of
// the machine's load at different times.
BENCHMARK(BM_WarpStep)->Apply(eis_bench::lens_cases_on_both_paths)->Unit(benchmark::kMicrosecond);

}  // namespace
