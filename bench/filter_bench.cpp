// Cost of one frame's motion filter pass (step 2 of the frame): a 1 kHz batch
// of 34 samples through the action filter and through the smoothing filter,
// in the same run as the warp step, whose cost it is compared with.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench_setup.h"
#include "channel/context.h"
#include "init/init_sequence.h"
#include "worker/motion_filters.h"

namespace {

using namespace eis;

void BM_FilterPass(benchmark::State &state) {
    const bool smooth = state.range(0) != 0;
    constexpr uint32_t channel = 0;
    eis_setup_t setup = eis_bench::worst_grid_setup(channel, false, false, 1000);
    if (smooth) setup.flags |= EIS_FLAG_SMOOTH_FILTER;
    if (init_eis(channel, &setup) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    eis_context_t &ctx = *channel_context(channel);
    constexpr int n = 34;
    ctx.sample_count = n;
    ctx.stats.sample_count = n;
    // Shake of a few degrees per second on every axis, so the filters take
    // their ordinary branches.
    for (int i = 0; i < n; ++i) {
        const double t = i / 1000.0;
        eis_gyro_sample_t &s = ctx.stats.samples[i];
        s.gyro_z = static_cast<int16_t>(80.0 * std::sin(2 * M_PI * 3.0 * t));
        s.gyro_y = static_cast<int16_t>(60.0 * std::sin(2 * M_PI * 5.0 * t + 1.0));
        s.gyro_x = static_cast<int16_t>(40.0 * std::sin(2 * M_PI * 7.0 * t + 2.0));
    }

    for (auto _ : state) {
        filter_frame_samples(ctx);
        benchmark::ClobberMemory();
    }
    state.counters["samples"] = n;
}

BENCHMARK(BM_FilterPass)->ArgName("smooth")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
