// Messages about delivered frames that the library processes all the same but
// whose result is wrong in a way the integrator would not see: a gyro whose
// real rate differs from the setup record (every angle scaled by the ratio),
// a shutter time that no frame can hold (often microseconds given as
// milliseconds), and frames dropped because nobody enabled the channel.
#include "worker/frame_checks.h"

#include <cmath>

#include "common/numeric.h"
#include "utils_log.h"

namespace eis {

namespace {

// A batch mean off by more than this fraction is reported; so is a later
// mean that moved by more than this fraction from the one reported.
constexpr double SAMPLE_RATE_TOLERANCE = 0.1;

bool differs(double ratio, double reference) {
    return std::fabs(ratio - reference) > SAMPLE_RATE_TOLERANCE * reference;
}

void check_samples_per_frame(const eis_context_t &ctx, frame_checks_t &checks, double frame_time) {
    // The batch of the first frame of an open may hold what the driver
    // gathered before the worker started; it says nothing about the rate.
    if (!checks.skipped_first) {
        checks.skipped_first = true;
        return;
    }
    const double rate = static_cast<double>(ctx.gyro_ref.gyro_sample_rate);
    checks.samples += static_cast<double>(ctx.sample_count);
    checks.expected += rate * frame_time / 1000.0;
    if (++checks.frames < SAMPLE_CHECK_FRAMES) return;

    const double frames = static_cast<double>(checks.frames);
    const double mean = checks.samples / frames;
    const double predicted = checks.expected / frames;
    checks.frames = 0;
    checks.samples = 0.0;
    checks.expected = 0.0;
    if (!(predicted > 0.0)) return;
    const double ratio = mean / predicted;
    if (!differs(ratio, 1.0)) {
        checks.warned_ratio = 0.0;
        return;
    }
    if (checks.warned_ratio > 0.0 && !differs(ratio, checks.warned_ratio)) return;
    checks.warned_ratio = ratio;
    log_error("check_delivered_frame",
              "Channel %d: %f gyro samples per frame on average over %d frames, but "
              "gyro_sample_rate %d Hz at %f frames per second gives %f: every angle is %f times "
              "what the gyro measured.  Set gyro_sample_rate to the rate the gyro delivers.\n",
              static_cast<int>(ctx.channel_id), mean, static_cast<int>(SAMPLE_CHECK_FRAMES),
              static_cast<int>(ctx.gyro_ref.gyro_sample_rate), 1000.0 / frame_time, predicted,
              ratio);
}

// Reported at the first frame of every run of frames whose shutter is longer
// than the frame time.
void check_shutter_time(const eis_context_t &ctx, frame_checks_t &checks, double frame_time) {
    const double shutter = shared_load(ctx.shutter_in_ms);
    if (!exceeds(static_cast<float>(shutter), static_cast<float>(frame_time))) {
        checks.shutter_warned = false;
        return;
    }
    if (checks.shutter_warned) return;
    checks.shutter_warned = true;
    log_error("check_delivered_frame",
              "Channel %d: shutter_time %f ms is longer than the frame time of %f ms; the "
              "exposure time is expected in ms.\n",
              static_cast<int>(ctx.channel_id), shutter, frame_time);
}

}  // namespace

void check_delivered_frame(const eis_context_t &ctx, frame_checks_t &checks) {
    const double frame_time = shared_load(ctx.frame_time_in_ms);
    if (!(frame_time > 0.0)) return;
    check_samples_per_frame(ctx, checks, frame_time);
    check_shutter_time(ctx, checks, frame_time);
}

void note_disabled_drop(const eis_context_t &ctx, frame_checks_t &checks) {
    if (checks.disabled_logged) return;
    checks.disabled_logged = true;
    const int ch = static_cast<int>(ctx.channel_id);
    log_info("thread_generate_warp_vector",
             "Channel %d: Frame dropped, the channel is disabled: no warp command is sent until "
             "eis_enable_mc(%d, 1).\n",
             ch, ch);
}

}  // namespace eis
