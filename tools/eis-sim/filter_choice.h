// Which filter, and how strong, stabilises a scenario's motion best: the
// closed loop over the scenario's own motion (its preset or its log) for
// each of the library's filters at a few strengths, judged by the shake
// band (metrics.h) beside the frames that go wrong.
//
// Candidates: the action filter with its bias windows at 1, 2, 4 and 8
// times the scenario's (yaw / pitch / rotate together), the stationary
// filter at 1, 2 and 4 times, and the smoothing filter with its corner at
// 0.08, 0.15 (its default), 0.3, 0.6 and 1.2 Hz.  A candidate is in
// trouble when it raises a margin alarm or makes a frame worse than raw;
// the recommendation is the candidate without trouble whose stabilised
// shake-band residual is the smallest fraction of the raw crop's (mid-run
// jitter where the band holds no shake), and the best of those in trouble
// only when every candidate is.
#ifndef EIS_SIM_FILTER_CHOICE_H
#define EIS_SIM_FILTER_CHOICE_H

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "motion.h"
#include "scenario.h"
#include "sim_run.h"

namespace eis_sim {

struct FilterCandidate {
    int filter_mode = EIS_FILTER_ACTION;  // or kFilterSmooth
    int scale_factor = 1;                 // action and stationary: times the scenario's windows
    int yaw_scale = 0, pitch_scale = 0, rotate_scale = 0;
    int smooth_corner_chz = 0;  // smoothing filter: 0 its default
    std::string strength;       // for the table
    double band_ratio = 0.0;    // stabilised / raw shake band (px)
    double jitter_mid_ratio = 0.0;
    double rotation_ratio = 0.0;
    std::optional<double> android_roll_ratio;
    int margin_alarms = 0;
    int frames_worse_than_raw = 0;
    bool trouble() const { return margin_alarms > 0 || frames_worse_than_raw > 0; }
};

struct FilterChoice {
    std::string motion;
    double duration_s = 0.0;
    bool band_has_shake = true;
    std::vector<FilterCandidate> candidates;
    size_t best = 0;
};

// The recommendation among measured candidates (see above): the index of
// the lowest (trouble, ratio), ties to the earlier candidate.
size_t pick_filter(const std::vector<FilterCandidate> &candidates, bool band_has_shake);

// The scenario with a candidate's filter set up.
Scenario with_filter(const Scenario &base, const FilterCandidate &c);

// Runs every candidate over `motion` for the scenario's duration, at least
// kFilterChoiceMinS.  Throws std::runtime_error for a scenario
// check_scenario refuses.
constexpr double kFilterChoiceMinS = 10.0;
FilterChoice choose_filter(const Scenario &base, const Motion &motion, const ProgressFn &progress = {});

// The table of candidates and the line "recommended filter: ...".
std::string filter_choice_table(const FilterChoice &choice);
// filter.json in dir.
void write_filter_choice(const std::string &dir, const FilterChoice &choice);

}  // namespace eis_sim

#endif
