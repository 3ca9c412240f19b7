// One closed-loop run: libeis on its own worker threads, driven through its
// public interface exactly as a camera application drives it.
//
// The run cuts the gyro samples into per-frame batches as a driver does
// (batch j holds the samples taken in [j T, (j + 1) T)), hands batch after
// batch to get_stats_rt, and records every warp command with copies of its
// tables.  The worker handles a delivered frame completely before it asks
// for the next one, so when it asks after the last batch the run is over.
#ifndef EIS_SIM_SIM_RUN_H
#define EIS_SIM_SIM_RUN_H

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "motion.h"
#include "scenario.h"
#include "warp_engine.h"

namespace eis_sim {

struct FrameRecord {
    int index = 0;
    uint32_t pts = 0;
    int sample_count = 0;
    bool sent = false;                  // a command for this frame's pts arrived
    WarpJob job;                        // that command (valid when sent)
    std::vector<std::string> messages;  // "func: text" logged while the frame was processed
};

struct RunResult {
    int frames = 0;
    int setup_result = 0;
    int open_result = 0;
    bool timed_out = false;
    std::vector<FrameRecord> frame;
    std::vector<std::string> setup_messages;
    std::map<std::string, int> message_counts;  // "level func: text" -> count
    int commands = 0;                           // frame-sync calls
    // The library's own frame counters after close, as its context dump
    // prints them ("Frames delivered", "Dropped no pts", ...), in dump order.
    std::vector<std::pair<std::string, unsigned long long>> library_counters;
    int unmatched_commands = 0;  // with a pts of no delivered frame
};

using ProgressFn = std::function<void(int done, int total)>;

// Frame pts of frame j (a 90 kHz clock, never 0).
uint32_t frame_pts(const Scenario &s, int frame);
int frame_count(const Scenario &s);
// Start of batch j, seconds from the start of the run: j / frame_rate, or
// with a frame timing a blanking time before frame j's first readout.
double batch_start(const Scenario &s, int frame);

// Throws std::runtime_error for a scenario that check_scenario refuses.
RunResult run_closed_loop(const Scenario &s, const Motion &motion, const ProgressFn &progress = {});

}  // namespace eis_sim

#endif
