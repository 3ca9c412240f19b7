// The hand-shake between the worker and the two half-grid threads: how soon
// both bands are done after a request, and how often idle threads wake.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench_setup.h"
#include "channel/context.h"
#include "eis.h"
#include "geometry/vcoord_threads.h"
#include "support/thread_wakeups.h"

namespace {

using Clock = std::chrono::steady_clock;

// Round trip of one request with empty bands: the worker's wake-up of both
// threads, their bands (no rows), their wake-up of the worker.  Both bands
// have started within this time of the request.
void BM_HandShake(benchmark::State &state) {
    auto ctx = std::make_unique<eis::eis_context_t>();
    std::memset(ctx.get(), 0, sizeof *ctx);
    ctx->state_flags = eis::STATE_RUNNING;
    ctx->vcoord_flags = eis::VCOORD_TOP_HALF_ENDED | eis::VCOORD_BOT_HALF_ENDED;
    std::thread top([&] { eis::thread_top_half_vcoord(ctx.get()); });
    std::thread bottom([&] { eis::thread_bottom_half_vcoord(ctx.get()); });
    const auto started = Clock::now();
    while ((eis::shared_load(ctx->vcoord_flags, std::memory_order_acquire) &
            (eis::VCOORD_TOP_HALF_ENDED | eis::VCOORD_BOT_HALF_ENDED)) != 0 &&
           Clock::now() - started < std::chrono::seconds(2))
        std::this_thread::yield();

    std::vector<double> latencies;
    latencies.reserve(1 << 16);
    for (auto _ : state) {
        const auto t0 = Clock::now();
        if (!eis::request_half_vcoord(*ctx)) {
            state.SkipWithError("a half-grid thread ended");
            break;
        }
        const double us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
        latencies.push_back(us);
        state.SetIterationTime(us * 1e-6);
    }

    eis::shared_fetch_and(ctx->state_flags, ~eis::STATE_RUNNING, std::memory_order_release);
    eis::release_half_grid_threads(*ctx);
    top.join();
    bottom.join();
    state.counters["p50_us"] = eis_bench::percentile(latencies, 50.0);
    state.counters["p99_us"] = eis_bench::percentile(latencies, 99.0);
}
BENCHMARK(BM_HandShake)->UseManualTime()->Unit(benchmark::kMicrosecond);

// An open, enabled channel in the half-grid mode whose get_stats_rt blocks
// until the next frame, and no frame comes.
struct IdleApp {
    std::mutex lock;
    std::condition_variable changed;
    bool closing = false;
};
IdleApp g_idle;

int blocking_get_stats(eis_stats_t *, eis_frame_info_t *) {
    std::unique_lock<std::mutex> guard(g_idle.lock);
    g_idle.changed.wait_for(guard, std::chrono::seconds(5), [] { return g_idle.closing; });
    return 1;
}

void ignore_frame_sync(eis_warp_cmd_t *, eis_sync_info_t *) {}

void BM_IdleWakeups(benchmark::State &state) {
    constexpr uint32_t channel = 2;
    constexpr double seconds = 2.0;
    eis_setup_t setup = eis_bench::worst_grid_setup(channel, false, false, 1000);
    setup.warp_calc_mode = EIS_WARP_CALC_HALF_GRID_THREADS;
    setup.eis_callback_ops.get_stats_rt = blocking_get_stats;
    setup.eis_frame_sync.func_apply_frame_sync = ignore_frame_sync;
    g_idle.closing = false;
    if (eis_setup_mc(channel, &setup) != 0 || eis_enable_mc(channel, 1) != 0 ||
        eis_open_mc(channel) != 0) {
        state.SkipWithError("channel did not start");
        return;
    }
    // Let the threads start and settle.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    long half = 0;
    for (auto _ : state) {
        const long before = eis_test::half_grid_wakeups();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        half = eis_test::half_grid_wakeups() - before;
        state.SetIterationTime(seconds);
    }
    {
        std::lock_guard<std::mutex> guard(g_idle.lock);
        g_idle.closing = true;
    }
    g_idle.changed.notify_all();
    const auto t0 = Clock::now();
    eis_close_mc(channel);
    state.counters["half_wakeups_per_s"] = static_cast<double>(half) / seconds;
    state.counters["close_ms"] =
        std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}
BENCHMARK(BM_IdleWakeups)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
