// Which gyro_sample_offset and exposure_centre setting stabilises best: the
// sweep of sweep.h repeated for every offset of a range, with the library's
// exposure_centre flag off and on, for one or several shutter times.
//
// The residual of a setting is the mean of residual / raw amplitude over the
// frequencies and axes of the band, shown for every offset and flag setting
// and each shutter.  Frequencies the frame rate hides (sweep.h) are left out
// of the band.
//
// The recommendation is not the lowest residual: the bias filter's phase
// lead is partly cancelled by a late correction, so the residual's valley
// follows the filter scale and is flat.  It is the offset that the timing
// needs (tune_timing.h), with exposure_centre on (rows tied to the middle
// of their exposure, which follows a shutter that auto-exposure changes),
// within the offsets scanned.
#ifndef EIS_SIM_TUNE_H
#define EIS_SIM_TUNE_H

#include <string>
#include <vector>

#include "scenario.h"
#include "sweep.h"

namespace eis_sim {

struct TuneOptions {
    int offset_min = -8, offset_max = 8;
    std::vector<double> shutters_ms;  // empty: the scenario's shutter
    // Frequencies, axes, amplitude and run lengths; the filter mode is the
    // scenario's.
    SweepOptions sweep = band_defaults();

    static SweepOptions band_defaults() {
        SweepOptions o;
        o.frequencies = {3.0, 8.0, 12.0, 18.0, 25.0};
        return o;
    }
};

struct TunePoint {
    double shutter_ms = 0.0;
    int offset = 0;
    bool exposure_centre = false;
    double residual = 0.0;  // mean residual / raw over the band
};

struct TuneResult {
    std::vector<double> shutters_ms;
    std::vector<double> frequencies;          // the band measured
    std::vector<double> skipped_frequencies;  // hidden by the frame rate
    std::vector<TunePoint> points;            // shutter, then flag, then offset
    int best_offset = 0;
    bool best_exposure_centre = false;
    double best_residual = 0.0;  // mean over the shutters
    // The timing the camera needs (tune_timing.h), mean over the shutters:
    // the lag of the library's correction against a camera whose timing is
    // what the set-up says, and the offset that takes it back.
    double timing_lag_ms = 0.0, timing_lag_spread_ms = 0.0;
    int timing_offset = 0;
    // The readout mismatch the rows' lag shows (tune_timing.h), mean over
    // the shutters, and the largest spread of one shutter's over the band;
    // the scenario camera's readout and the set-up's, for comparison.
    double readout_mismatch_ms = 0.0, readout_mismatch_spread_ms = 0.0;
    double true_readout_ms = 0.0, told_readout_ms = 0.0;
};

// Throws std::runtime_error for an offset range outside -128..127 or
// reversed, a shutter the scenario check refuses, or a band left empty.
TuneResult run_tune(const Scenario &base, const TuneOptions &options, const ProgressFn &progress = {});

// Table of residuals (offsets down, shutter and flag across), the
// recommendation, and as its last line
// "best: gyro_sample_offset=N exposure_centre=0|1 residual=X".
std::string tune_table(const TuneResult &result);
// tune.json, tune.csv and tune.png (residual versus offset, one panel per
// shutter, a line per flag setting).
void write_tune_report(const std::string &dir, const Scenario &base, const TuneResult &result);

}  // namespace eis_sim

#endif
