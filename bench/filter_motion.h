// Gyro batches that the motion filter benchmarks feed the filter pass: one
// frame's batch of a 1 kHz gyro at 30 fps (34 samples), either the same
// quiet shake again and again or a loop of a few seconds of a moving camera,
// so that the filter's pan, swing and saturation paths run as often as they
// do on such motion.
#ifndef EIS_BENCH_FILTER_MOTION_H
#define EIS_BENCH_FILTER_MOTION_H

#include <vector>

#include "channel/context.h"
#include "eis.h"

namespace eis_bench {

// Samples per batch and the gyro rate they are taken at.
constexpr int FILTER_BATCH = 34;
constexpr int FILTER_GYRO_RATE_HZ = 1000;
// Batches in a loop of the moving cameras (9.996 s).  Each of their sines
// makes a whole number of cycles in it, so the motion runs on across the
// loop's end without a jump in its rate.
constexpr int FILTER_LOOP_BATCHES = 294;

enum class filter_motion : int {
    // One batch of shake of a few degrees per second on every axis, fed
    // again and again: the filters take their ordinary branches only.
    quiet_shake = 0,
    // A walk: 1.8 Hz steps on pitch, 0.9 Hz sway on roll and yaw, a slow
    // wander of the heading and a hand's tremor.
    walk = 1,
    // A 10 degrees per second pan that starts, stops, comes back and stops
    // again (3 s each way, 2 s held), with shake on top.
    pan_start_stop = 2,
    // A 15 degree roll swing at 1.7 Hz, as on a phone-test rig: far more
    // than the room holds.
    roll_swing = 3,
    // A camera carried at a run: a strong 2.8 Hz bob on pitch with the
    // harmonics of the foot strikes, 1.4 Hz sway on roll and yaw, a slow
    // wander of the heading: more than the pitch room holds.
    running = 4,
};
constexpr int FILTER_MOTIONS = 5;
const char *filter_motion_name(filter_motion m);

// The batches of the motion in the order they are fed: one for the quiet
// shake, FILTER_LOOP_BATCHES for the others.  Each holds FILTER_BATCH
// samples in counts of a gyro with the sensitivity and zero offset of
// `setup`.
std::vector<eis_stats_t> filter_motion_batches(filter_motion m, const eis_setup_t &setup);

// Prepares the channel's context for batches of FILTER_BATCH samples.
void set_filter_batch_length(eis::eis_context_t &ctx);

// Runs one batch through the filter pass of the channel (the smoothing
// filter when it is set up, the action filter otherwise), as the frame's
// filter step does with the batch it has received.
void run_filter_pass(eis::eis_context_t &ctx, const eis_stats_t &batch);

}  // namespace eis_bench

#endif
