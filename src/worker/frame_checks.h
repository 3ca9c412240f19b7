#ifndef EIS_WORKER_FRAME_CHECKS_H
#define EIS_WORKER_FRAME_CHECKS_H

#include <cstdint>

#include "channel/context.h"

namespace eis {

// Delivered batches are averaged over this many frames before their size is
// compared with what the setup record predicts.
constexpr uint32_t SAMPLE_CHECK_FRAMES = 8;

// What the worker has said about the frames of one open: each message comes
// once, and the sample-rate one again only when the mismatch changes.  Owned
// by the worker, on its own stack: every open starts afresh.
struct frame_checks_t {
    uint32_t frames;       // frames averaged so far in this round
    double samples;        // samples delivered in them
    double expected;       // samples the setup record predicts for them
    double warned_ratio;   // delivered / predicted last reported, 0 = none
    bool skipped_first;    // the first batch of an open is not averaged
    bool shutter_warned;   // inside a run of shutters longer than the frame
    bool disabled_logged;  // a frame was dropped for the disabled channel
};

// Called once per delivered frame, after its frame information is applied:
// the mean batch size against gyro_sample_rate and the frame time, and the
// shutter time against the frame time.  A few additions and comparisons; no
// allocation.
void check_delivered_frame(const eis_context_t &ctx, frame_checks_t &checks);

// Called for a frame dropped because the channel is disabled: says so at
// info level, once per open.
void note_disabled_drop(const eis_context_t &ctx, frame_checks_t &checks);

}  // namespace eis

#endif
