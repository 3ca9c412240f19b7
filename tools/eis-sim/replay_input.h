// A recorded log made ready for a run: read with the scenario's options,
// cut to the part asked for, its timeline checked, and described for the
// run's summary (printed, and log.json in the report folder).
#ifndef EIS_SIM_REPLAY_INPUT_H
#define EIS_SIM_REPLAY_INPUT_H

#include <memory>
#include <string>
#include <vector>

#include "gyro_log.h"
#include "scenario.h"

namespace eis_sim {

struct ReplayInput {
    RateLog log;
    double log_length_s = 0.0;  // the whole log, before the cut
    double cut_at_s = 0.0;      // log time of the first sample replayed
    LogTimeline timeline;       // of the part replayed
    std::unique_ptr<ReplayMotion> motion;
};

// Reads s.log_path (motion.log_* keys), keeps log_start_s on for duration_s
// when `duration_given` and to the end otherwise (then setting duration_s),
// and lets the log's readout set the line time.  Throws on a bad file.
ReplayInput load_replay(Scenario &s, bool duration_given);

// "log: ..." lines: format, rate, units and how they were found, columns,
// the part replayed, skipped rows, gaps and rate changes.
std::string describe_replay(const Scenario &s, const ReplayInput &in);
// log.json in dir: the same as data.
void write_replay_json(const std::string &dir, const Scenario &s, const ReplayInput &in);

}  // namespace eis_sim

#endif
