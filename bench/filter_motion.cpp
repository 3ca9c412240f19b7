/*
 * Turns a described camera motion into batches of raw gyro counts and runs them through the
 * channel's filter. A motion is a sum of sines on the angles plus steady pans; it is
 * differentiated to an angular rate at each sample, then scaled and offset to counts. The quiet
 * shake bypasses this and is one fixed batch. Callers lay out all batches first, set the batch
 * length on an initialised context, and then feed the batches in order, starting again at the
 * first when the list ends.
 */
#include "filter_motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "vibration/vibration.h"
#include "worker/motion_filters.h"
#include "worker/smooth_filter.h"

namespace eis_bench {

namespace {

// Unscoped on purpose of use as an array index: rate_at fills, and the batch builder reads, a
// three-element array in this order.
enum axis_t : int { yaw = 0, pitch = 1, roll = 2 };

// 294 * 34 = 9996 samples, or 9.996 s at 1 kHz.
constexpr int LOOP_SAMPLES = FILTER_LOOP_BATCHES * FILTER_BATCH;
constexpr double LOOP_S = static_cast<double>(LOOP_SAMPLES) / FILTER_GYRO_RATE_HZ;

// A sine on one axis's angle: degrees, whole cycles per loop, phase.
struct sine_t {
    axis_t axis;
    double amplitude_deg;
    // Must stay an integer for the loop to close without a jump. The frequency is cycles / 9.996
    // s, so 18 cycles are about 1.8 Hz.
    int cycles;
    double phase;
};

// A steady turn of yaw over a share of the loop, in degrees per second.
struct pan_t {
    // The start is included and the end is not, so pans that touch would not overlap on a sample.
    double from, to;  // shares of the loop
    double rate_dps;
};

struct motion_t {
    std::vector<sine_t> sines;
    std::vector<pan_t> pans;
};

// Tremor of a hand, about 0.05 degrees between 6 and 9 Hz on every axis.
void add_tremor(motion_t &m, double amplitude_deg) {
    m.sines.push_back({yaw, amplitude_deg, 62, 0.3});
    m.sines.push_back({yaw, 0.6 * amplitude_deg, 88, 2.1});
    m.sines.push_back({pitch, amplitude_deg, 71, 1.2});
    m.sines.push_back({pitch, 0.6 * amplitude_deg, 93, 4.0});
    m.sines.push_back({roll, 0.7 * amplitude_deg, 67, 5.1});
}

motion_t motion_of(filter_motion which) {
    motion_t m;
    switch (which) {
        case filter_motion::walk:
            m.sines = {{pitch, 0.6, 18, 0.0}, {pitch, 0.18, 36, 1.1}, {roll, 0.48, 9, 2.3},
                       {yaw, 0.3, 9, 0.7},    {yaw, 0.09, 27, 4.2},   {yaw, 0.5, 1, 0.0},
                       {yaw, 0.3, 2, 1.9},    {pitch, 0.2, 1, 3.0}};
            // Has to come after the assignment above, which replaces the whole list, whereas this
            // appends to it.
            add_tremor(m, 0.05);
            break;
        case filter_motion::pan_start_stop:
            // Each pan lasts 0.3 * 9.996 s, about 3 s, and turns about 30 degrees. The two are
            // equal and opposite, so the heading at the end of a loop is the one it began with and
            // does not drift over repeated loops.
            m.pans = {{0.0, 0.3, 10.0}, {0.5, 0.8, -10.0}};
            m.sines = {{yaw, 0.1, 40, 0.0},
                       {yaw, 0.08, 62, 1.0},
                       {pitch, 0.1, 48, 2.0},
                       {pitch, 0.08, 75, 3.0},
                       {roll, 0.05, 55, 4.0}};
            break;
        // An amplitude of 7.5 degrees is 15 from peak to peak. The peak rate is 7.5 * 2 * pi * 17
        // / 9.996, about 80 degrees per second.
        case filter_motion::roll_swing: m.sines = {{roll, 7.5, 17, 0.0}}; break;
        case filter_motion::running:
            m.sines = {{pitch, 1.2, 28, 0.4},  {pitch, 0.42, 56, 2.9}, {pitch, 0.18, 84, 1.7},
                       {pitch, 0.1, 112, 5.5}, {roll, 1.08, 14, 3.3},  {roll, 0.24, 42, 0.8},
                       {yaw, 0.72, 14, 1.5},   {yaw, 0.18, 42, 4.6},   {yaw, 1.0, 1, 0.2},
                       {yaw, 0.5, 2, 2.6},     {pitch, 0.4, 2, 1.0}};
            break;
        // Left empty because filter_motion_batches returns the fixed batch before it gets here.
        case filter_motion::quiet_shake: break;
    }
    return m;
}

// The angular rate of the motion at sample k, degrees per second by axis.
void rate_at(const motion_t &m, int k, double out[3]) {
    out[yaw] = out[pitch] = out[roll] = 0.0;
    const double t = static_cast<double>(k) / FILTER_GYRO_RATE_HZ;
    for (const sine_t &s : m.sines) {
        const double w = 2.0 * M_PI * s.cycles / LOOP_S;
        // The derivative of A * sin(w * t + phase). With A in degrees and w in radians per second
        // the result is in degrees per second, and contributions to the same axis add up.
        out[s.axis] += s.amplitude_deg * w * std::cos(w * t + s.phase);
    }
    // Compared as a share of the loop: the pan from 0 to 0.3 covers samples 0 to 2998 and the one
    // from 0.5 to 0.8 covers 4998 to 7996, 2999 samples each.
    const double at = static_cast<double>(k) / LOOP_SAMPLES;
    for (const pan_t &p : m.pans)
        if (at >= p.from && at < p.to) out[yaw] += p.rate_dps;
}

// Here lsb is counts per degree per second. The offset is added before the clamp, so the final sum
// is what saturates: a sum of 41000 becomes 32767 instead of wrapping in the cast.
int16_t counts(double dps, double lsb, int16_t offset) {
    const auto c = static_cast<double>(std::lround(dps * lsb) + offset);
    return static_cast<int16_t>(std::clamp(c, -32768.0, 32767.0));
}

// The batch the filter benchmarks have always fed: a few degrees per second
// at 3, 5 and 7 Hz over the first 34 ms, the same every time.
eis_stats_t quiet_shake_batch() {
    eis_stats_t b;
    std::memset(&b, 0, sizeof b);
    b.sample_count = FILTER_BATCH;
    for (int i = 0; i < FILTER_BATCH; ++i) {
        const double t = i / 1000.0;
        eis_gyro_sample_t &s = b.samples[i];
        // Written directly in counts, without the set-up's sensitivity or offset, and truncated
        // toward zero. Sample 0 is z = 0, y = 50 (from 50.5) and x = 36 (from 36.4).
        s.gyro_z = static_cast<int16_t>(80.0 * std::sin(2 * M_PI * 3.0 * t));
        s.gyro_y = static_cast<int16_t>(60.0 * std::sin(2 * M_PI * 5.0 * t + 1.0));
        s.gyro_x = static_cast<int16_t>(40.0 * std::sin(2 * M_PI * 7.0 * t + 2.0));
    }
    return b;
}

}  // namespace

const char *filter_motion_name(filter_motion m) {
    switch (m) {
        case filter_motion::quiet_shake: return "quiet shake";
        case filter_motion::walk: return "walk";
        case filter_motion::pan_start_stop: return "pan, start and stop";
        case filter_motion::roll_swing: return "roll swing 15 deg";
        case filter_motion::running: return "running";
    }
    return "?";
}

std::vector<eis_stats_t> filter_motion_batches(filter_motion which, const eis_setup_t &setup) {
    if (which == filter_motion::quiet_shake) return {quiet_shake_batch()};
    const motion_t m = motion_of(which);
    const eis_gyro_sample_t &o = setup.gyro_shift;
    std::vector<eis_stats_t> batches(FILTER_LOOP_BATCHES);
    for (int b = 0; b < FILTER_LOOP_BATCHES; ++b) {
        eis_stats_t &batch = batches[static_cast<size_t>(b)];
        std::memset(&batch, 0, sizeof batch);
        batch.sample_count = FILTER_BATCH;
        for (int i = 0; i < FILTER_BATCH; ++i) {
            // Numbers the samples across batches, so batch 1 starts at 34 and the last sample is
            // 9995. Restarting at 0 in each batch would break the motion at every frame.
            const int k = b * FILTER_BATCH + i;
            double dps[3];
            rate_at(m, k, dps);
            eis_gyro_sample_t &s = batch.samples[i];
            s.counter = static_cast<uint32_t>(k);
            // Fixes the axis mapping: yaw is read from z, pitch from y and roll from x, each with
            // its own zero offset.
            s.gyro_z = counts(dps[yaw], setup.gyro_lsb, o.gyro_z);
            s.gyro_y = counts(dps[pitch], setup.gyro_lsb, o.gyro_y);
            s.gyro_x = counts(dps[roll], setup.gyro_lsb, o.gyro_x);
        }
    }
    return batches;
}

// Sets the length in both places the context keeps it. The callers do this once, after init_eis
// and before the first pass.
void set_filter_batch_length(eis::eis_context_t &ctx) {
    ctx.sample_count = FILTER_BATCH;
    ctx.stats.sample_count = FILTER_BATCH;
}

// Hands the batch straight to the filter without storing it in ctx.stats. The vibration switch is
// read anew on each pass and matters only to the smoothing filter.
void run_filter_pass(eis::eis_context_t &ctx, const eis_stats_t &batch) {
    if (ctx.smooth_filter)
        eis::smooth_filter_pass(ctx, batch, eis::vib_detect_enabled(ctx.vib_state));
    else
        eis::action_mode_filter(ctx, batch);
}

}  // namespace eis_bench
