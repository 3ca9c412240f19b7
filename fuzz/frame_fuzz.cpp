// frame_fuzz: a valid set-up fed with hostile frames.
//
// The first bytes choose the set-up variant (filter mode, calculation mode,
// sensor mode, LDC, lens tables, odd pixel cells, sample offset, bypass; the
// exposure centre, smoothing filter and exact geometry last of all) and
// the way the frames are driven:
//  - through the channel's own worker thread (open, enable, close), which is
//    the only way to exercise the half-grid threads and their hand-shake;
//  - or by calling the worker's per-frame steps directly on the channel
//    context, which is some hundred times faster because close's settling
//    sleep and the thread start are skipped, and which lets the harness put a
//    NaN or infinite focal length straight into the context.
// The rest of the input is a few frames: sample counts up to and beyond 256
// (with high bits set), raw or generated gyro samples, shutter, frame rate,
// blanking, pts, focal length, run-time parameter block and offset updates.
//
// Checked: the documented contracts of the two callbacks (records, pdata,
// zeroed request record), result codes, and that the sanitizers stay silent.
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

#include "api/close_restore.h"
#include "channel/context.h"
#include "fuzz_input.h"
#include "fuzz_support.h"
#include "init/grid_layout.h"
#include "support/setup_builder.h"
#include "worker/input_window.h"
#include "worker/motion_filters.h"
#include "worker/statistics.h"
#include "worker/warp_command.h"

namespace {

using eis_fuzz::check;
using eis_fuzz::check_result;

constexpr int MAX_FRAMES = 8;
constexpr float INF_F = std::numeric_limits<float>::infinity();
constexpr float NAN_F = std::numeric_limits<float>::quiet_NaN();
constexpr double INF_D = std::numeric_limits<double>::infinity();
constexpr double NAN_D = std::numeric_limits<double>::quiet_NaN();

// One frame as get_stats_rt delivers it.
struct Frame {
    int result = 0;
    bool enable = true;  // channel enabled from this frame on
    uint32_t sample_count = 0;
    eis_gyro_sample_t samples[EIS_MAX_GYRO_SAMPLES] = {};
    float shutter = 1.0f;
    uint8_t info_flags = 0;
    uint32_t pts = 0;
    uint32_t efl = 0;
    uint32_t frame_rate = 0;
    double vblank = 0.0;
    bool replace_rt = false;
    eis_rt_param_t rt{};
    bool shift_update = false;
    eis_gyro_sample_t shift{};
};

template <class T, size_t N>
T pick(eis_fuzz::FuzzInput &in, const T (&values)[N]) {
    return values[in.ConsumeIntegralInRange<size_t>(0, N - 1)];
}

Frame read_frame(eis_fuzz::FuzzInput &in, uint32_t &pts) {
    Frame f;
    const uint8_t flags = in.ConsumeIntegral<uint8_t>();
    f.result = (flags & 0x01) ? 1 : 0;
    f.enable = (flags & 0x02) == 0;
    f.replace_rt = (flags & 0x04) != 0;
    f.shift_update = (flags & 0x08) != 0;

    // Mostly plausible counts around the buffer size; sometimes a raw word
    // whose high bits must be ignored.
    f.sample_count = (flags & 0x10) ? in.ConsumeIntegral<uint32_t>()
                                    : in.ConsumeIntegralInRange<uint32_t>(0, 300);

    // Samples: raw counts, or a generated oscillation of fuzzed amplitude.
    const uint32_t n = std::min<uint32_t>(f.sample_count & 0xFFFFu, EIS_MAX_GYRO_SAMPLES);
    if (flags & 0x20) {
        for (uint32_t i = 0; i < n && in.remaining_bytes() >= 6; ++i) {
            f.samples[i].counter = i;
            f.samples[i].gyro_x = in.ConsumeIntegral<int16_t>();
            f.samples[i].gyro_y = in.ConsumeIntegral<int16_t>();
            f.samples[i].gyro_z = in.ConsumeIntegral<int16_t>();
        }
    } else {
        const int16_t amp = in.ConsumeIntegral<int16_t>();
        const double w = in.ConsumeIntegralInRange<int>(1, 200) * 0.01;
        for (uint32_t i = 0; i < n; ++i) {
            const double v = amp * std::sin(w * i);
            f.samples[i].counter = i * 3;
            f.samples[i].gyro_x = static_cast<int16_t>(v);
            f.samples[i].gyro_y = static_cast<int16_t>(v * 0.5);
            f.samples[i].gyro_z = static_cast<int16_t>(-v);
        }
    }

    static const float shutters[] = {1.0f,  0.0f,  5.0f,  11.0f,  11.01f, 33.3f, 1000.0f,
                                     -3.0f, NAN_F, INF_F, -INF_F, 1e30f,  40.0f};
    f.shutter = (flags & 0x40) ? in.ConsumeFloatingPoint<float>() : pick(in, shutters);

    f.info_flags = in.ConsumeIntegral<uint8_t>();
    static const uint32_t rates[] = {30000, 60000, 1000, 0, 1, 0xFFFFFFFFu, 240000};
    f.frame_rate = (flags & 0x80) ? in.ConsumeIntegral<uint32_t>() : pick(in, rates);
    static const double vblanks[] = {1.0, 0.0, 5.0, -5.0, 1e9, 40.0, NAN_D, INF_D, -INF_D};
    f.vblank = in.ConsumeBool() ? in.ConsumeFloatingPoint<double>() : pick(in, vblanks);
    static const uint32_t efls[] = {3000, 0, 1, 35000, 0xFFFFFFFFu};
    f.efl = in.ConsumeBool() ? in.ConsumeIntegral<uint32_t>() : pick(in, efls);

    // pts: the next one, the same again (a repeated frame), none, or any.
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: pts += 3333; break;
        case 1: break;
        case 2: pts = 0; break;
        default: pts = in.ConsumeIntegral<uint32_t>(); break;
    }
    f.pts = pts;

    if (f.replace_rt) {
        const std::vector<uint8_t> b = in.ConsumeBytes<uint8_t>(sizeof f.rt);
        if (!b.empty()) std::memcpy(&f.rt, b.data(), b.size());
    }
    if (f.shift_update) {
        f.shift.gyro_x = in.ConsumeIntegral<int16_t>();
        f.shift.gyro_y = in.ConsumeIntegral<int16_t>();
        f.shift.gyro_z = in.ConsumeIntegral<int16_t>();
    }
    return f;
}

// State shared with the callbacks.  In the threaded drive only the worker
// touches it while the channel is open; the main thread waits on `next`.
struct Run {
    uint32_t channel = 0;
    std::vector<Frame> frames;
    std::atomic<size_t> next{0};
    std::atomic<bool> past_end{false};
    std::vector<double> filter_values;  // what the customised filters produce
    size_t filter_next = 0;
    int16_t *hor = nullptr;
    int16_t *ver = nullptr;
};
Run *g_run = nullptr;
int g_pdata_target;

bool request_record_is_clean(const eis_frame_info_t &info) {
    // Everything but the in-fields is zero when the call starts.
    eis_frame_info_t expect{};
    expect.channel = info.channel;
    expect.rt_param = info.rt_param;
    expect.pdata = info.pdata;
    return std::memcmp(&expect, &info, sizeof info) == 0;
}

int get_stats_rt(eis_stats_t *stats, eis_frame_info_t *info) {
    check(stats != nullptr && info != nullptr, "get_stats_rt without records");
    check(info->channel == g_run->channel, "request record names a wrong channel");
    check(info->pdata == &g_pdata_target, "request record carries a wrong pdata");
    check(request_record_is_clean(*info), "request record not cleared before the call");

    const size_t k = g_run->next.load();
    if (k >= g_run->frames.size()) {
        g_run->past_end = true;
        return 1;
    }
    const Frame &f = g_run->frames[k];
    g_run->next = k + 1;
    check_result(eis_enable_mc(g_run->channel, f.enable ? 1u : 0u), "eis_enable_mc");
    if (f.result != 0) return f.result;

    stats->sample_count = f.sample_count;
    std::memcpy(stats->samples, f.samples, sizeof f.samples);
    info->shutter_time = f.shutter;
    info->info_flags = f.info_flags;
    info->frame_pts = f.pts;
    info->efl = f.efl;
    info->frame_rate = f.frame_rate;
    info->vblank = f.vblank;
    if (f.replace_rt) info->rt_param = f.rt;
    if (f.shift_update) info->gyro_shift_update = &f.shift;
    return 0;
}

void apply_frame_sync(eis_warp_cmd_t *cmd, eis_sync_info_t *sync) {
    check(cmd != nullptr && sync != nullptr, "frame sync without records");
    // The full-view command at close carries the sync record of the last
    // sent frame, which is all zero when none was sent.
    if ((cmd->cmd_flags & EIS_CMD_FULL_VIEW) == 0) {
        check(sync->channel == g_run->channel, "frame-sync record names a wrong channel");
        check(sync->pdata == &g_pdata_target, "frame-sync record carries a wrong pdata");
    }
    eis_fuzz::touch(g_run->hor, EIS_WARP_TABLE_BUFFER_SIZE);
    eis_fuzz::touch(g_run->ver, EIS_WARP_TABLE_BUFFER_SIZE);
}

// The customised filters replay fuzzed angles, NaN and infinities included.
void replay_filter(double *angle, const eis_gyro_sample_t *) {
    std::vector<double> &v = g_run->filter_values;
    if (v.empty()) return;
    *angle = v[g_run->filter_next++ % v.size()];
}

// The worker's frame, step by step, in the worker calculation mode (the
// half-grid mode needs its threads and goes through the threaded drive).
void run_frames_directly(eis::eis_context_t &ctx) {
    eis::reset_warp_tables(ctx);
    for (size_t i = 0; i < g_run->frames.size() + 1; ++i) {
        if (eis::get_rt_eis_param(ctx) != 0) continue;
        eis::filter_frame_samples(ctx);
        if (eis::is_eis_data_ready(ctx) != 0) continue;
        if (eis::update_angle_param(ctx) != 0) continue;
        if ((eis::shared_load(ctx.state_flags) & eis::STATE_ENABLED) == 0) continue;
        if (eis::warp_calc_mode_of(ctx) != EIS_WARP_CALC_WORKER) continue;
        eis::do_eis(ctx);
        ctx.prev_frame_pts = ctx.cur_frame_pts;
        eis::send_eis_warp_cmd(ctx);
    }
}

bool run_frames_on_worker(uint32_t channel) {
    check_result(eis_open_mc(channel), "eis_open_mc");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!g_run->past_end.load()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    check_result(eis_close_mc(channel), "eis_close_mc");
    return true;
}

// The lens of the look-up variant: 1 pixel per 0.1 degree up to 60 degrees.
constexpr int RADIUS_ENTRIES = 61;
float g_radius[RADIUS_ENTRIES];
double g_lut_mem[RADIUS_ENTRIES + 601];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    eis_fuzz::FuzzInput in(data, size);
    const uint8_t v0 = in.ConsumeIntegral<uint8_t>();
    const uint8_t v1 = in.ConsumeIntegral<uint8_t>();
    const uint8_t v2 = in.ConsumeIntegral<uint8_t>();

    Run run;
    g_run = &run;
    run.channel = v0 & 0x3u;
    const bool threaded = (v0 & 0x80) != 0;

    eis_setup_t s = eis_test::default_setup(run.channel);
    static const uint32_t filter_modes[] = {EIS_FILTER_ACTION, EIS_FILTER_STATIONARY,
                                            EIS_FILTER_CUSTOMIZED, 3};
    const uint32_t filter_mode = filter_modes[(v0 >> 2) & 3];
    const uint32_t sensor_mode = v1 & 0x7u;  // 3 to 7 are not sensor modes
    s.modes = EIS_MODES(sensor_mode, filter_mode);
    // Threads only where they can run; mode 2 fetches and filters only.
    s.warp_calc_mode =
        threaded ? ((v0 >> 4) & 1 ? EIS_WARP_CALC_HALF_GRID_THREADS : EIS_WARP_CALC_WORKER)
                 : ((v0 >> 4) & 1 ? 2 : EIS_WARP_CALC_WORKER);
    if (v0 & 0x20) s.flags |= EIS_FLAG_LDC_ENABLE;
    if (v0 & 0x40) s.flags |= EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE;
    s.flags |= static_cast<uint16_t>(v2 << EIS_FLAG_ADAPTIVE_MARGIN_RATIO_SHIFT);
    s.axis_bypass = (v1 >> 3) & 0x7u;
    if (v1 & 0x40) s.vibration_control = EIS_VIB_DETECT_ENABLE | (10u << 24);
    s.vibration_sensitivity = 0.05f;
    if (v1 & 0x80) {
        for (int i = 0; i < RADIUS_ENTRIES; ++i) g_radius[i] = 10.0f * i;
        s.lut_mode = EIS_LUT_MODE_ON;
        s.lut_radius.table = g_radius;
        s.lut_radius.total = RADIUS_ENTRIES;
        s.lut_mem_addr = g_lut_mem;
        s.lut_mem_size = sizeof g_lut_mem;
    }
    // Image sizes from tiny to large change the grid layouts and the margins.
    struct geometry_t {
        eis_size_t vin;
        eis_size_t eis_output;
    };
    static const geometry_t geometries[] = {
        {{1920, 1080}, {1728, 976}},  {{3840, 2160}, {3456, 1944}}, {{640, 480}, {576, 432}},
        {{1920, 1080}, {1920, 1080}}, {{32, 16}, {16, 8}},          {{8192, 8192}, {16, 8}}};
    const geometry_t g = pick(in, geometries);
    s.vin = s.premain = s.output = g.vin;
    s.premain_input = {g.vin.width, g.vin.height, 0, 0};
    s.eis_output = g.eis_output;
    s.gyro_sample_offset = in.ConsumeIntegral<int8_t>();
    // Odd pixel cells make the focal length infinite or NaN at set-up and at
    // every focal-length update.
    static const double cells[] = {2.0, 2.0, 2.0, 1.12, 0.0, NAN_D, INF_D, 1e-30};
    s.vin_cell.x = pick(in, cells);
    s.vin_cell.y = pick(in, cells);

    eis_fuzz::AppBuffer hor(EIS_WARP_TABLE_BUFFER_SIZE);
    eis_fuzz::AppBuffer ver(EIS_WARP_TABLE_BUFFER_SIZE);
    run.hor = static_cast<int16_t *>(hor.data());
    run.ver = static_cast<int16_t *>(ver.data());
    s.hor_table_addr = run.hor;
    s.ver_table_addr = run.ver;
    s.eis_callback_ops.get_stats_rt = get_stats_rt;
    s.eis_frame_sync.func_apply_frame_sync = apply_frame_sync;
    s.func_pitch_filter = replay_filter;
    s.func_yaw_filter = replay_filter;
    s.func_rotate_filter = replay_filter;

    static const float focals[] = {NAN_F, INF_F, -INF_F, 0.0f, 1e-30f, 1e30f, -1500.0f};
    const bool odd_focal = !threaded && in.ConsumeBool();
    const float focal = pick(in, focals);

    static const double angles[] = {0.0, 0.01, -0.2, 1.5707963, 3.2, 1e6, NAN_D, INF_D, -INF_D};
    for (int i = in.ConsumeIntegralInRange<int>(0, 6); i > 0; --i)
        run.filter_values.push_back(in.ConsumeBool() ? in.ConsumeFloatingPoint<double>()
                                                     : pick(in, angles));

    uint32_t pts = 1000;
    const int frames = in.ConsumeIntegralInRange<int>(1, MAX_FRAMES);
    for (int i = 0; i < frames; ++i) run.frames.push_back(read_frame(in, pts));

    // The exposure centre, the smoothing filter with its corner and the exact
    // geometry come last: an input written before they were drawn keeps its
    // set-up and frames, and leaves them clear once it is used up.
    constexpr uint16_t newer_flags =
        EIS_FLAG_EXPOSURE_CENTRE | EIS_FLAG_SMOOTH_FILTER | EIS_FLAG_EXACT_GEOMETRY;
    s.flags |= in.ConsumeIntegral<uint8_t>() & newer_flags;
    s.smooth_corner_chz = in.ConsumeIntegral<uint8_t>();

    const int rc = eis_setup_mc(run.channel, &s);
    check_result(rc, "eis_setup_mc");
    if (rc != EIS_OK) return 0;  // an odd cell may make init refuse; fine
    eis_user_context_t user{};
    user.pdata = &g_pdata_target;
    check(eis_setup_user_context(run.channel, &user) == EIS_OK, "user context refused");

    if (threaded) {
        check(run_frames_on_worker(run.channel), "worker did not take the frames within 10 s");
    } else {
        eis::eis_context_t &ctx = *eis::channel_context(run.channel);
        if (odd_focal) ctx.focal_length = focal;
        run_frames_directly(ctx);
        // What close does for a channel that is not running, without its
        // settling sleep.
        if ((eis::shared_load(ctx.rt_param.rt_flags) & EIS_RT_RESTORE_VIN_FOV_AT_CLOSE) != 0)
            check_result(eis::do_restore_vin_fov_at_close(ctx), "restore at close");
    }
    g_run = nullptr;
    return 0;
}
