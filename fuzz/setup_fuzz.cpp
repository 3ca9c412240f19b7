// setup_fuzz: a hostile application's setup record.
//
// The fuzz input is laid over a valid record (byte-wise XOR), so an all-zero
// input is a record the library accepts and every mutation moves away from
// it; all 392 bytes, reserved ones included, take every value.  Pointers in
// the record cannot be fuzzed meaningfully, so the harness replaces them by
// buffers of exactly the size the record claims, or NULL, as the first byte
// chooses, and the callbacks by harness functions.  Accepted records are then
// opened, run for a few frames, dumped and closed.
//
// Checked: every exported function returns 0, -1 or -2; AddressSanitizer and
// UndefinedBehaviorSanitizer stay silent (no access outside the buffers).
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "fuzz_input.h"
#include "fuzz_support.h"
#include "support/setup_builder.h"

namespace {

using eis_fuzz::check;
using eis_fuzz::check_result;

// Bits of the first input byte.
constexpr uint8_t HOR_NULL = 0x08;
constexpr uint8_t VER_NULL = 0x10;
constexpr uint8_t LUT_MEM_NULL = 0x20;
constexpr uint8_t RADIUS_NULL = 0x40;
constexpr uint8_t FILTERS_NULL = 0x80;

// The harness never hands out more LUT memory than this; a larger claim is
// cut down to it so that the record still tells the truth.
constexpr int32_t MAX_LUT_MEM = 1 << 20;
constexpr int FRAMES_PER_RUN = 3;

std::atomic<int> g_stats_calls{0};
std::atomic<uint32_t> g_pts{0};
int g_pdata_target;
int16_t *g_hor = nullptr;
int16_t *g_ver = nullptr;

// A steady little wobble at 30 samples per frame, so accepted set-ups reach
// the warp step with ordinary data.
int get_stats_rt(eis_stats_t *stats, eis_frame_info_t *info) {
    check(stats != nullptr && info != nullptr, "get_stats_rt without records");
    check(info->pdata == &g_pdata_target, "request record carries a wrong pdata");
    const int call = g_stats_calls.fetch_add(1);
    if (call >= FRAMES_PER_RUN) return 1;
    stats->sample_count = 30;
    for (int i = 0; i < 30; ++i) {
        eis_gyro_sample_t &s = stats->samples[i];
        s.counter = static_cast<uint32_t>(call * 30 + i);
        s.gyro_x = static_cast<int16_t>(40.0 * std::sin(0.3 * (call * 30 + i)));
        s.gyro_y = static_cast<int16_t>(-s.gyro_x / 2);
        s.gyro_z = static_cast<int16_t>(s.gyro_x / 3);
    }
    info->shutter_time = 1.0f;
    info->frame_pts = g_pts.fetch_add(3000) + 3000;
    return 0;
}

void apply_frame_sync(eis_warp_cmd_t *cmd, eis_sync_info_t *sync) {
    check(cmd != nullptr && sync != nullptr, "frame sync without records");
    check(sync->pdata == &g_pdata_target || sync->pdata == nullptr,
          "frame-sync record carries a wrong pdata");
    // The command refers to the two table buffers: they must be whole.
    eis_fuzz::touch(g_hor, EIS_WARP_TABLE_BUFFER_SIZE);
    eis_fuzz::touch(g_ver, EIS_WARP_TABLE_BUFFER_SIZE);
    eis_fuzz::touch(cmd, sizeof *cmd);
}

void filter(double *angle, const eis_gyro_sample_t *sample) {
    check(angle != nullptr && sample != nullptr, "filter without arguments");
    *angle += sample->gyro_x * 1e-5;
}

void deprecated_callback() { eis_fuzz::fail("a deprecated callback was called"); }

// Entries the library reads from the radius table: the record's count, or
// with a count below 2 one per degree up to half the field of view.
size_t radius_entries(const eis_setup_t &s) {
    if (s.lut_radius.total >= 2) return s.lut_radius.total;
    const double n = static_cast<double>(s.lens_fov) * 0.5 + 1.0;
    if (!(n > 0.0)) return 0;
    if (n >= 4294967295.0) return 0xFFFF;
    return static_cast<uint32_t>(n) & 0xFFFFu;
}

// The valid base itself varies, so that the modes and the lens tables,
// which need several fields to agree, are reached without the fuzzer having
// to find every one of them.
void apply_base_variant(eis_setup_t &s, uint8_t v) {
    s.modes = EIS_MODES((v >> 2) & 3u, v & 3u);
    s.warp_calc_mode = (v & 0x10) ? EIS_WARP_CALC_HALF_GRID_THREADS : EIS_WARP_CALC_WORKER;
    if (v & 0x20) {
        // 61 entries over half of a 120 degree field; whole radii up to 600.
        s.lut_mode = EIS_LUT_MODE_ON;
        s.lut_radius.total = 61;
        s.lut_mem_size = (61 + 601) * 8;
    }
    if (v & 0x40) s.flags |= EIS_FLAG_LDC_ENABLE;
    if (v & 0x80) s.flags |= EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE;
}

bool wait_for_frames() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The worker asks for the next frame only after it handled the last one.
    while (g_stats_calls.load() <= FRAMES_PER_RUN) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    eis_fuzz::FuzzInput in(data, size);
    const uint8_t choice = in.ConsumeIntegral<uint8_t>();
    // Channels 4 to 7 must be refused without touching a slot.
    const uint32_t channel = choice & 0x7u;

    eis_setup_t s = eis_test::default_setup(channel & 3u);
    apply_base_variant(s, in.ConsumeIntegral<uint8_t>());
    const std::vector<uint8_t> overlay = in.ConsumeBytes<uint8_t>(sizeof s);
    auto *raw = reinterpret_cast<uint8_t *>(&s);
    for (size_t i = 0; i < overlay.size(); ++i) raw[i] ^= overlay[i];

    eis_fuzz::AppBuffer hor(EIS_WARP_TABLE_BUFFER_SIZE);
    eis_fuzz::AppBuffer ver(EIS_WARP_TABLE_BUFFER_SIZE);
    s.hor_table_addr = (choice & HOR_NULL) ? nullptr : static_cast<int16_t *>(hor.data());
    s.ver_table_addr = (choice & VER_NULL) ? nullptr : static_cast<int16_t *>(ver.data());
    g_hor = static_cast<int16_t *>(hor.data());
    g_ver = static_cast<int16_t *>(ver.data());

    if (s.lut_mem_size > MAX_LUT_MEM) s.lut_mem_size = MAX_LUT_MEM;
    // A claim of 0 bytes still gets a real (one-byte) buffer: validation must
    // refuse it by the size, not the pointer.
    eis_fuzz::AppBuffer lut_mem(s.lut_mem_size > 0 ? static_cast<size_t>(s.lut_mem_size) : 1);
    s.lut_mem_addr = (choice & LUT_MEM_NULL) ? nullptr : lut_mem.data();

    // Radius table: a rising ramp of 10 pixels per entry, or fuzz floats
    // first and the ramp after them, so both odd and well-formed tables occur.
    const bool odd_radius = in.ConsumeBool();
    const size_t radius_count = radius_entries(s);
    eis_fuzz::AppBuffer radius(radius_count * sizeof(float));
    auto *r = static_cast<float *>(radius.data());
    for (size_t i = 0; i < radius_count; ++i)
        r[i] = odd_radius && in.remaining_bytes() >= sizeof(float)
                   ? in.ConsumeFloatingPoint<float>()
                   : static_cast<float>(10.0 * i);
    s.lut_radius.table = (choice & RADIUS_NULL) ? nullptr : r;

    s.eis_callback_ops.get_stats_rt = get_stats_rt;
    s.eis_frame_sync.func_apply_frame_sync = apply_frame_sync;
    const bool deprecated = (overlay.size() > 0 && (overlay[0] & 1));
    s.eis_callback_ops.apply_warp = deprecated ? deprecated_callback : nullptr;
    s.eis_callback_ops.get_stat = deprecated ? deprecated_callback : nullptr;
    eis_filter_func_t f = (choice & FILTERS_NULL) ? nullptr : filter;
    s.func_pitch_filter = f;
    s.func_yaw_filter = f;
    s.func_rotate_filter = f;

    // Channel 0 also through the single-channel form, whose two deprecated
    // arguments are only reported.
    const bool single_form = channel == 0 && in.ConsumeBool();
    const uint32_t dump_map = in.ConsumeIntegral<uint32_t>();
    // The exposure centre, the smoothing filter with its corner and the exact
    // geometry vary the base like apply_base_variant; drawn last, so that an
    // input written before them keeps its record.  Toggled, as the overlay
    // would have done to the base.
    constexpr uint16_t newer_flags =
        EIS_FLAG_EXPOSURE_CENTRE | EIS_FLAG_SMOOTH_FILTER | EIS_FLAG_EXACT_GEOMETRY;
    s.flags ^= in.ConsumeIntegral<uint8_t>() & newer_flags;
    s.smooth_corner_chz ^= in.ConsumeIntegral<uint8_t>();
    const int rc = single_form ? eis_setup(&s, overlay.empty() ? nullptr : &g_pdata_target, nullptr)
                               : eis_setup_mc(channel, &s);
    check_result(rc, "eis_setup_mc");
    if (rc != EIS_OK) return 0;
    check(channel < EIS_MAX_CHANNELS, "setup accepted a channel above 3");

    eis_user_context_t user{};
    user.pdata = &g_pdata_target;
    check(eis_setup_user_context(channel, &user) == EIS_OK, "user context refused");

    char *dump = nullptr;
    size_t dump_size = 0;
    FILE *stream = open_memstream(&dump, &dump_size);
    check_result(eis_dump_context(channel, stream, dump_map), "eis_dump_context");
    std::fclose(stream);
    std::free(dump);

    g_stats_calls = 0;
    check_result(eis_open_mc(channel), "eis_open_mc");
    check_result(eis_enable_mc(channel, 1), "eis_enable_mc");
    check(wait_for_frames(), "worker did not handle the frames within 5 s");
    eis_vibrate_freq_t freq;
    check_result(eis_get_vibrate_frequency_mc(channel, &freq), "eis_get_vibrate_frequency_mc");
    check_result(eis_close_mc(channel), "eis_close_mc");
    return 0;
}
