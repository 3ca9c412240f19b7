// The fast band against the reference band on many random frames: the fast
// path must choose the same sample for every grid point and give the same
// source rows, boxes, input windows, commands and tables.
//
// Frames cover both lens-correction mappings, the equidistant lens, a lens
// table and a long lens; rolling and global shutter; every combination of the
// axis-bypass bits; both calculation modes (the half-grid threads or the
// worker); 1 to 256 samples; small and large grids, narrow outputs
// included; and rotations from still to beyond 600 degrees per second with a
// fast shake on top, under which a point's distance to the exposure rows rises
// and falls several times over the frame.  Some runs add the motions under
// which the bound prunes little and the fast band hands the rest of its
// points to the full scan: pitch that moves the source rows with the rolling
// shutter, and a random roll at every sample.  Consecutive frames run on the same
// pair of contexts, so the window history (previous input, margin alarm) is
// compared as well.
//
// Both paths evaluate the same formulas for the samples they evaluate, so the
// tables must agree exactly; the test still counts entries that differ by one
// unit (rounding) separately from larger differences, and reports both.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <chrono>
#include <random>
#include <thread>
#include <vector>

#include "channel/context.h"
#include "geometry/camera_model.h"
#include "geometry/vcoord_band.h"
#include "geometry/vcoord_band_exact.h"
#include "geometry/vcoord_band_fast.h"
#include "geometry/vcoord_threads.h"
#include "init/init_sequence.h"
#include "support/setup_builder.h"
#include "worker/input_window.h"
#include "worker/motion_filters.h"

namespace {

using namespace eis;

constexpr int kTableEntries = EIS_WARP_TABLE_BUFFER_SIZE / 2;
constexpr double kPi = 3.141592653589793;

// Frames per run: EIS_DIFF_FRAMES overrides the default, for longer soaks.
// The comparison runs on one thread, so ThreadSanitizer, which slows it
// several times, has little to find in it: that build compares fewer frames,
// and so does a cross build, whose suite runs under an emulator.
int frame_count() {
#if defined(__SANITIZE_THREAD__)
    constexpr int kDefaultFrames = 1000;
#elif defined(BAND_PATHS_FRAMES)
    constexpr int kDefaultFrames = BAND_PATHS_FRAMES;
#else
    constexpr int kDefaultFrames = 10000;
#endif
    const char *env = std::getenv("EIS_DIFF_FRAMES");
    const int n = env != nullptr ? std::atoi(env) : 0;
    return n > 0 ? n : kDefaultFrames;
}

enum class lens_kind { rectilinear, equidistant, table, long_lens };

struct config_t {
    int32_t width;
    int32_t height;
    lens_kind lens;
    bool global_shutter;
    bool exact = false;  // the exact geometry
};

// A lens table of 61 entries, one per degree: r = 2 f tan(theta / 2), a lens
// that bends less than the equidistant one.
float g_lut_radius[61];
alignas(8) uint8_t g_lut_memory[64 * 1024];

eis_setup_t setup_of(const config_t &c) {
    eis_setup_t s = eis_test::default_setup(0);
    s.output = {c.width, c.height};
    s.eis_output = {c.width * 9 / 10 / 8 * 8, c.height * 9 / 10 / 8 * 8};
    if (c.global_shutter) s.modes = EIS_MODES(EIS_SENSOR_GLOBAL_SHUTTER_LINEAR, EIS_FILTER_ACTION);
    if (c.lens == lens_kind::rectilinear) s.flags |= EIS_FLAG_LDC_ENABLE;
    if (c.lens == lens_kind::long_lens) s.lens_focal_length = 50000;
    if (c.exact) s.flags |= EIS_FLAG_EXACT_GEOMETRY;
    if (c.lens == lens_kind::table) {
        const float f = 1500.0f;
        for (int i = 0; i < 61; ++i)
            g_lut_radius[i] = 2.0f * f * std::tan(static_cast<float>(i) * 3.1415925f / 360.0f);
        s.lut_mode = EIS_LUT_MODE_ON;
        s.lut_radius.table = g_lut_radius;
        s.lut_radius.total = 61;
        s.lut_mem_addr = g_lut_memory;
        s.lut_mem_size = sizeof g_lut_memory;
    }
    s.warp_calc_mode = EIS_WARP_CALC_WORKER;
    return s;
}

// One channel's context with its own table buffers.
struct channel_copy {
    std::unique_ptr<eis_context_t> ctx = std::make_unique<eis_context_t>();
    std::vector<int16_t> hor = std::vector<int16_t>(kTableEntries);
    std::vector<int16_t> ver = std::vector<int16_t>(kTableEntries);

    std::thread top;
    std::thread bottom;

    // A fresh copy of base, computing its vertical grid in calc mode 0 (two
    // half-grid threads, started here) or 1 (the worker itself).
    void take(const eis_context_t &base, uint32_t calc_mode) {
        stop_half_threads();
        std::memcpy(ctx.get(), &base, sizeof base);
        ctx->hor_table.table_addr = hor.data();
        ctx->ver_table.table_addr = ver.data();
        ctx->state_flags = (ctx->state_flags & ~STATE_WARP_CALC_MODE_MASK) |
                           (calc_mode << STATE_WARP_CALC_MODE_SHIFT) | STATE_RUNNING;
        if (calc_mode != EIS_WARP_CALC_HALF_GRID_THREADS) return;
        ctx->vcoord_flags = VCOORD_TOP_HALF_ENDED | VCOORD_BOT_HALF_ENDED;
        top = std::thread([c = ctx.get()] { thread_top_half_vcoord(c); });
        bottom = std::thread([c = ctx.get()] { thread_bottom_half_vcoord(c); });
        // Both threads announce themselves by clearing their ended bits.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while ((shared_load(ctx->vcoord_flags, std::memory_order_acquire) &
                (VCOORD_TOP_HALF_ENDED | VCOORD_BOT_HALF_ENDED)) != 0 &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(100));
    }

    // As close does: running cleared, the threads released and woken.
    void stop_half_threads() {
        if (!top.joinable()) return;
        shared_fetch_and(ctx->state_flags, ~STATE_RUNNING, std::memory_order_release);
        release_half_grid_threads(*ctx);
        top.join();
        bottom.join();
    }

    ~channel_copy() { stop_half_threads(); }
};

// A random rotation over the frame: a constant rate per axis (up to about
// 600 degrees per second over a 33 ms frame) plus a shake of random
// frequency, amplitude and phase.
struct motion_t {
    double base[3], rate[3], shake[3], freq[3], phase[3];
    bool pitch_follows_rows;  // pitch moves every source row with the exposure row
    double roll_jitter;       // amplitude of a random roll at every sample, radians
    double angle(int axis, double t) const {
        return base[axis] + rate[axis] * t + shake[axis] * std::sin(freq[axis] * t + phase[axis]);
    }
};

motion_t random_motion(std::mt19937 &rng) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::uniform_int_distribution<int> kind(0, 3);
    motion_t m{};
    const int k = kind(rng);  // still, slow, fast, violent
    const double rate = k == 0 ? 0.0 : k == 1 ? 0.02 : k == 2 ? 0.2 : 0.35;  // rad per frame
    const double shake = k == 0 ? 0.0 : k == 1 ? 0.002 : 0.01;
    for (int a = 0; a < 3; ++a) {
        m.base[a] = 0.03 * u(rng);
        m.rate[a] = rate * u(rng);
        m.shake[a] = shake * std::fabs(u(rng));
        m.freq[a] = 2.0 * kPi * (1.0 + 10.0 * std::fabs(u(rng)));
        m.phase[a] = kPi * u(rng);
    }
    std::uniform_int_distribution<int> hostile(0, 5);
    const int h = hostile(rng);
    m.pitch_follows_rows = h == 0;
    m.roll_jitter = h == 1 ? 0.02 * std::fabs(u(rng)) : 0.0;
    return m;
}

// Samples over the frame; their rows spread over part of the VIN, or all of
// it, or beyond it.  Occasionally two neighbours share their row exactly, so
// that equal distances occur.
void fill_frame(eis_context_t &ctx, std::mt19937 &rng, const motion_t &m, int n) {
    std::uniform_real_distribution<float> span_of(0.3f, 1.3f);
    std::uniform_real_distribution<float> start_of(-0.2f, 0.3f);
    std::bernoulli_distribution tie(0.05);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const float height = static_cast<float>(ctx.vin_area.height);
    const float start = ctx.vin_area.top + start_of(rng) * height;
    const float span = span_of(rng) * height;
    for (int i = 0; i < n; ++i) {
        const double t = n > 1 ? static_cast<double>(i) / (n - 1) : 0.0;
        angle_sample_t &s = ctx.angle_samples[i];
        s.row = start + static_cast<float>(t) * span;
        const double follow = m.pitch_follows_rows
                                  ? std::atan(static_cast<double>(s.row - start) / ctx.focal_length)
                                  : 0.0;
        const double jitter = m.roll_jitter > 0.0 ? m.roll_jitter * (2.0 * unit(rng) - 1.0) : 0.0;
        fill_angle_block(s.yaw, m.angle(0, t));
        fill_angle_block(s.pitch, m.angle(1, t) + follow);
        fill_angle_block(s.rotate, m.angle(2, t) + jitter);
        if (i > 0 && tie(rng)) {
            s.row = ctx.angle_samples[i - 1].row;
        }
    }
    ctx.angle_sample_count = n;
}

// Per-frame switches, written while the half-grid threads (if any) watch
// the state word.
void set_frame_switches(eis_context_t &ctx, uint32_t bypass, bool ldc) {
    const uint32_t state = shared_load(ctx.state_flags);
    shared_store(ctx.state_flags,
                 (state & ~STATE_AXIS_BYPASS_MASK) | (bypass << STATE_AXIS_BYPASS_SHIFT));
    shared_store(ctx.rt_param.rt_flags, static_cast<uint16_t>(ldc ? EIS_RT_LDC_ENABLE : 0));
}

// 1 to 256 samples; most frames have few, so that the reference's full scans
// stay affordable, but every count occurs and the full 256 often.
int sample_count(std::mt19937 &rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double pick = u(rng);
    if (pick < 0.05) return EIS_MAX_GYRO_SAMPLES;
    if (pick < 0.08) return pick < 0.065 ? 1 : 2;
    const double w = u(rng);
    return 1 + static_cast<int>((EIS_MAX_GYRO_SAMPLES - 1) * w * w * w * w * w);
}

struct tally_t {
    long frames = 0;
    long threaded_frames = 0;  // in calc mode 0 (may count a run's tail beyond the end)
    long points = 0;
    long checked_choices = 0;
    long entries = 0;
    long entries_one_lsb = 0;
    long entries_beyond = 0;
    long frames_differing = 0;
    long handed_over_frames = 0;  // the fast band left points to the full scan
};

// The choice of both matchers for one point, with the band's own points as
// the fast matcher's extent.
template <class Mapping>
void compare_choice(const eis_context_t &ctx, const Mapping &mapping, float x, float y,
                    tally_t &tally) {
    const int count = ctx.angle_sample_count;
    const bool global_shutter = ctx.sensor_mode == 1;
    sample_rotation_t rotations[EIS_MAX_GYRO_SAMPLES];
    const int evaluated = global_shutter ? 1 : count;
    for (int i = 0; i < evaluated; ++i)
        rotations[i] = band_impl::rotation_for(mapping, ctx.angle_samples[i], ctx.focal_length);
    const band_impl::frame_samples_t frame{ctx.angle_samples, rotations, evaluated, global_shutter};
    const band_impl::grid_point_t p = mapping.prepare(x, y);
    const band_impl::band_extent_t extent{std::fabs(p.x), std::fabs(p.y)};
    static band_scratch_t scratch;
    const auto source_row = [&](const sample_rotation_t &rot) {
        return mapping.source_row(p, rot);
    };

    float ref_y = 12345.0f;
    float fast_y = 12345.0f;
    const int ref = band_impl::full_scan_t{frame}.match(source_row, ref_y);
    band_fast::pruned_match_t fast;
    fast.begin(frame, mapping, extent, scratch);
    const int got = fast.match(source_row, fast_y);
    ASSERT_EQ(got, ref) << "point " << x << "," << y;
    ASSERT_EQ(std::memcmp(&fast_y, &ref_y, sizeof ref_y), 0) << "point " << x << "," << y;
    ++tally.checked_choices;
}

// Counts table entries that differ, by one unit or more.
void count_entries(const std::vector<int16_t> &a, const std::vector<int16_t> &b, int n,
                   tally_t &tally) {
    for (int i = 0; i < n; ++i) {
        const int d = std::abs(int{a[i]} - int{b[i]});
        tally.entries_one_lsb += d == 1;
        tally.entries_beyond += d > 1;
    }
    tally.entries += n;
}

TEST(BandPaths, FastPathChoosesAndComputesWhatTheReferenceDoes) {
    const std::vector<config_t> configs = {
        {992, 496, lens_kind::rectilinear, false},
        {992, 496, lens_kind::equidistant, false},
        {992, 496, lens_kind::table, false},
        {992, 496, lens_kind::long_lens, false},
        {480, 272, lens_kind::rectilinear, false},
        {480, 272, lens_kind::equidistant, false},
        {480, 272, lens_kind::table, false},
        {256, 144, lens_kind::equidistant, false},
        {256, 144, lens_kind::rectilinear, false},
        {256, 144, lens_kind::table, false},
        {160, 96, lens_kind::long_lens, false},
        {160, 96, lens_kind::equidistant, true},
        {256, 144, lens_kind::rectilinear, true},
        {992, 496, lens_kind::table, true},
        // The exact geometry on both of its paths.
        {992, 496, lens_kind::rectilinear, false, true},
        {992, 496, lens_kind::equidistant, false, true},
        {992, 496, lens_kind::table, false, true},
        {256, 144, lens_kind::rectilinear, false, true},
        {256, 144, lens_kind::equidistant, false, true},
        {256, 144, lens_kind::table, false, true},
        {480, 272, lens_kind::table, false, true},
        {160, 96, lens_kind::long_lens, false, true},
        {256, 144, lens_kind::equidistant, true, true},
    };
    std::vector<std::unique_ptr<eis_context_t>> bases;
    for (const config_t &c : configs) {
        const eis_setup_t s = setup_of(c);
        ASSERT_EQ(init_eis(0, &s), 0) << c.width << "x" << c.height;
        auto base = std::make_unique<eis_context_t>();
        std::memcpy(base.get(), channel_context(0), sizeof *base);
        bases.push_back(std::move(base));
    }

    std::mt19937 rng(20261224);
    // Large grids are the costly ones for the reference; most frames use the
    // small ones, so the run stays short.
    std::discrete_distribution<int> pick_config(
        {1, 1, 1, 1, 1, 1, 1, 10, 10, 10, 12, 12, 12, 1, 1, 1, 1, 10, 10, 10, 1, 12, 12});
    std::uniform_int_distribution<int> pick_run(4, 12);
    std::uniform_int_distribution<uint32_t> pick_bypass(0, 7);
    std::bernoulli_distribution pick_ldc_switch(0.1);
    std::uniform_real_distribution<float> pick_unit(0.0f, 1.0f);
    std::bernoulli_distribution pick_threaded(1.0 / 3.0);

    const band_path_t path_before = band_path();
    channel_copy ref;
    channel_copy fast;
    tally_t tally;
    const int frames = frame_count();
    while (tally.frames < frames) {
        const int which = pick_config(rng);
        // Both calculation modes: the half-grid threads in one run of frames
        // out of three.
        const uint32_t calc_mode =
            pick_threaded(rng) ? EIS_WARP_CALC_HALF_GRID_THREADS : EIS_WARP_CALC_WORKER;
        ref.take(*bases[which], calc_mode);
        fast.take(*bases[which], calc_mode);
        const motion_t motion = random_motion(rng);
        const int run = pick_run(rng);
        tally.threaded_frames += calc_mode == EIS_WARP_CALC_HALF_GRID_THREADS ? run : 0;
        for (int k = 0; k < run && tally.frames < frames; ++k, ++tally.frames) {
            SCOPED_TRACE(testing::Message() << "frame " << tally.frames << " config " << which);
            std::mt19937 frame_rng(static_cast<uint32_t>(rng()));
            std::mt19937 copy_rng = frame_rng;
            const int n = sample_count(rng);
            fill_frame(*ref.ctx, frame_rng, motion, n);
            fill_frame(*fast.ctx, copy_rng, motion, n);
            // Lens correction is mostly as set up, sometimes switched for a
            // frame, as an application may do through rt_param.
            bool ldc = configs[which].lens == lens_kind::rectilinear;
            if (pick_ldc_switch(rng)) ldc = !ldc;
            const uint32_t bypass = pick_bypass(rng);
            set_frame_switches(*ref.ctx, bypass, ldc);
            set_frame_switches(*fast.ctx, bypass, ldc);

            set_band_path(band_path_t::reference);
            do_eis(*ref.ctx);
            set_band_path(band_path_t::fast);
            for (band_scratch_t &slot : fast.ctx->band_scratch) slot.full_scan_points = 0;
            do_eis(*fast.ctx);
            tally.handed_over_frames +=
                fast.ctx->band_scratch[BAND_SLOT_TOP].full_scan_points +
                    fast.ctx->band_scratch[BAND_SLOT_BOTTOM].full_scan_points >
                0;

            const eis_context_t &a = *ref.ctx;
            const eis_context_t &b = *fast.ctx;
            tally.points += a.ver_table.rows * a.ver_table.cols;
            const bool same =
                std::memcmp(&a.raw_area, &b.raw_area, sizeof a.raw_area) == 0 &&
                std::memcmp(&a.aligned_area, &b.aligned_area, sizeof a.raw_area) == 0 &&
                std::memcmp(&a.warp_cmd, &b.warp_cmd, sizeof a.warp_cmd) == 0 &&
                std::memcmp(a.ver_points, b.ver_points, sizeof a.ver_points) == 0 &&
                std::memcmp(a.hor_points, b.hor_points, sizeof a.hor_points) == 0 &&
                a.margin_alarm_count == b.margin_alarm_count;
            tally.frames_differing += !same;
            ASSERT_TRUE(same);
            count_entries(ref.hor, fast.hor, kTableEntries, tally);
            count_entries(ref.ver, fast.ver, kTableEntries, tally);

            // The choice itself, for a few points anywhere on the output.
            for (int p = 0; p < 4; ++p) {
                const float x = (pick_unit(rng) - 0.5f) * static_cast<float>(configs[which].width);
                const float y = (pick_unit(rng) - 0.5f) * static_cast<float>(configs[which].height);
                const float gx = a.grid_scale_x * x;
                const float gy = a.grid_scale_y * y;
                if (configs[which].exact)
                    compare_choice(a, band_impl::exact_mapping_of(a, ldc), gx, gy, tally);
                else if (ldc)
                    compare_choice(a, band_impl::rectilinear_mapping_t{a.focal_length}, gx, gy,
                                   tally);
                else
                    compare_choice(a, band_impl::lens_preserving_mapping_t{lens_model_of(a)}, gx,
                                   gy, tally);
                if (HasFatalFailure()) return;
            }
        }
    }
    set_band_path(path_before);

    EXPECT_EQ(tally.frames_differing, 0);
    // The hand-over to the full scan was exercised, and compared like the rest.
    EXPECT_GT(tally.handed_over_frames, 0);
    EXPECT_EQ(tally.entries_one_lsb, 0);
    EXPECT_EQ(tally.entries_beyond, 0);
    std::printf(
        "band paths: %ld frames (about %ld on half-grid threads, %ld handed over to the full scan "
        "in part), %ld vertical grid points, %ld point choices checked, %ld table entries: %ld "
        "frames differ, %ld entries 1 LSB apart, %ld further\n",
        tally.frames, tally.threaded_frames, tally.handed_over_frames, tally.points,
        tally.checked_choices, tally.entries, tally.frames_differing, tally.entries_one_lsb,
        tally.entries_beyond);
}

}  // namespace
