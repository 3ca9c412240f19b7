// Cost of one frame's warp step on the worker (vertical grid over all rows,
// input window, horizontal vectors, both tables) on the largest grid with a
// full batch of 256 angle samples.
#include <benchmark/benchmark.h>

#include <cmath>

#include "channel/context.h"
#include "bench_setup.h"
#include "init/init_sequence.h"
#include "worker/input_window.h"
#include "worker/motion_filters.h"

namespace {

using namespace eis;

// A rotation that changes over the exposure: about half a degree of yaw and
// pitch and a quarter degree of roll, spread over the frame's rows.
void fill_angle_samples(eis_context_t &ctx) {
    constexpr int n = EIS_MAX_GYRO_SAMPLES;
    const float row_step = ctx.sample_row_span / static_cast<float>(n - 1);
    for (int i = 0; i < n; ++i) {
        const double t = static_cast<double>(i) / (n - 1);
        angle_sample_t &s = ctx.angle_samples[i];
        fill_angle_block(s.yaw, 0.008 * std::sin(3.0 * t));
        fill_angle_block(s.pitch, 0.006 * std::cos(2.0 * t));
        fill_angle_block(s.rotate, 0.004 * (t - 0.5));
        s.row = ctx.vin_area.top + static_cast<float>(i) * row_step;
    }
    ctx.angle_sample_count = n;
}

void BM_WarpStep(benchmark::State &state) {
    const bool ldc = state.range(0) != 0;
    const bool lut = state.range(1) != 0;
    constexpr uint32_t channel = 0;
    const eis_setup_t setup = eis_bench::worst_grid_setup(channel, ldc, lut, 1000);
    if (init_eis(channel, &setup) != 0) {
        state.SkipWithError("set-up failed");
        return;
    }
    eis_context_t &ctx = *channel_context(channel);
    shared_fetch_or(ctx.state_flags, STATE_ENABLED);
    fill_angle_samples(ctx);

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

BENCHMARK(BM_WarpStep)
    ->ArgNames({"ldc", "lut"})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Args({0, 1})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
