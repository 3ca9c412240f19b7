// End-to-end latency of one frame with the two half-grid threads: from the
// return of get_stats_rt that delivers the frame to the call of
// func_apply_frame_sync with its command.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <vector>

#include "bench_setup.h"
#include "channel/context.h"
#include "eis.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kChannel = 1;
constexpr int kGyroRateHz = 7680;  // 256 samples per 30 fps frame
constexpr int kSamplesPerFrame = EIS_MAX_GYRO_SAMPLES;

// The application side: frames are handed out one at a time, when the
// benchmark releases them.
struct FrameGate {
    std::mutex lock;
    std::condition_variable changed;
    uint64_t released = 0;
    uint64_t delivered = 0;
    uint64_t synced = 0;
    Clock::time_point returned_at;
    Clock::time_point synced_at;
};
FrameGate g_gate;

void fill_frame(eis_stats_t *stats, eis_frame_info_t *info, uint64_t k) {
    const double t = static_cast<double>(k);
    const auto rate = [](double v) { return static_cast<int16_t>(std::lround(v)); };
    stats->sample_count = kSamplesPerFrame;
    for (int i = 0; i < kSamplesPerFrame; ++i) {
        eis_gyro_sample_t &s = stats->samples[i];
        std::memset(&s, 0, sizeof s);
        const double u = t + static_cast<double>(i) / kSamplesPerFrame;
        s.counter = static_cast<uint32_t>(k * kSamplesPerFrame + static_cast<uint64_t>(i));
        s.gyro_x = rate(40.0 * std::sin(0.7 * u));
        s.gyro_y = rate(150.0 * std::sin(0.4 * u));
        s.gyro_z = rate(120.0 * std::cos(0.3 * u));
    }
    info->shutter_time = 1.0f;
    info->frame_pts = static_cast<uint32_t>(1000 + 33 * k);
}

int get_stats(eis_stats_t *stats, eis_frame_info_t *info) {
    std::unique_lock<std::mutex> guard(g_gate.lock);
    // Bounded wait, so a close never hangs on us.
    if (!g_gate.changed.wait_for(guard, std::chrono::milliseconds(2),
                                 [] { return g_gate.released > g_gate.delivered; }))
        return 1;
    const uint64_t k = g_gate.delivered++;
    fill_frame(stats, info, k);
    g_gate.returned_at = Clock::now();
    return 0;
}

void apply_frame_sync(eis_warp_cmd_t *, eis_sync_info_t *) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(g_gate.lock);
    g_gate.synced_at = now;
    ++g_gate.synced;
    g_gate.changed.notify_all();
}

// Releases one frame and waits for its command; false when none came.
bool one_frame(double *seconds) {
    std::unique_lock<std::mutex> guard(g_gate.lock);
    const uint64_t before = g_gate.synced;
    ++g_gate.released;
    g_gate.changed.notify_all();
    if (!g_gate.changed.wait_for(guard, std::chrono::seconds(1),
                                 [&] { return g_gate.synced > before; }))
        return false;
    *seconds = std::chrono::duration<double>(g_gate.synced_at - g_gate.returned_at).count();
    return true;
}

void BM_FrameEndToEnd(benchmark::State &state) {
    const bool ldc = state.range(0) != 0;
    const bool lut = state.range(1) != 0;
    const eis_bench::path_scope path(state.range(3));
    eis_setup_t setup = eis_bench::worst_grid_setup(kChannel, ldc, lut, kGyroRateHz);
    setup.warp_calc_mode = EIS_WARP_CALC_HALF_GRID_THREADS;
    if (state.range(2) != 0) setup.flags |= EIS_FLAG_EXACT_GEOMETRY;
    setup.vin_vblank = 0.1;  // an exposure window over nearly all 256 samples
    setup.eis_callback_ops.get_stats_rt = get_stats;
    setup.eis_frame_sync.func_apply_frame_sync = apply_frame_sync;
    static int pdata_anchor;
    eis_user_context_t user;
    std::memset(&user, 0, sizeof user);
    user.pdata = &pdata_anchor;
    if (eis_setup_mc(kChannel, &setup) != 0 || eis_setup_user_context(kChannel, &user) != 0 ||
        eis_enable_mc(kChannel, 1) != 0 || eis_open_mc(kChannel) != 0) {
        state.SkipWithError("channel did not start");
        return;
    }

    // Warm-up: the first frames prime the sample window and the threads.
    double seconds = 0.0;
    bool warm = false;
    for (int i = 0; i < 50 && !warm; ++i) warm = one_frame(&seconds);
    if (!warm) {
        eis_close_mc(kChannel);
        state.SkipWithError("no command was sent");
        return;
    }

    std::vector<double> latencies;
    latencies.reserve(4096);
    for (auto _ : state) {
        if (!one_frame(&seconds)) {
            state.SkipWithError("a frame sent no command");
            break;
        }
        state.SetIterationTime(seconds);
        latencies.push_back(seconds * 1e6);
    }
    eis_close_mc(kChannel);
    // The worker has been joined: its last frame's figures can be read.
    const eis::eis_context_t &ctx = *eis::channel_context(kChannel);
    state.counters["samples"] = ctx.angle_sample_count;
    state.counters["hor_points"] = ctx.hor_table.rows * ctx.hor_table.cols;
    state.counters["ver_points"] = ctx.ver_table.rows * ctx.ver_table.cols;
    state.counters["p50_us"] = eis_bench::percentile(latencies, 50.0);
    state.counters["p99_us"] = eis_bench::percentile(latencies, 99.0);
}

BENCHMARK(BM_FrameEndToEnd)
    ->Apply(eis_bench::lens_cases_on_both_paths)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace
