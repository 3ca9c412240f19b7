// How far the camera's true timing is from what the library is told, as
// the library's own correction shows it.
//
// For each shake of the band the correction (what the stabilised view
// removes from the raw crop's motion) is fitted as a phasor against the raw
// crop's motion; its phase against that of a camera whose timing is what
// the set-up says gives the lag of the correction, frequency by frequency.
// The filter's own phase lead is the same in both runs and falls out, so
// the lag depends on the timing alone, at any filter scale.  Both runs use
// offset 0 with the library's exposure_centre on: then rows are tied to the
// middle of their exposure, where the picture is, and the reference lags
// by no more than the rounding of half a shutter to whole samples.
//
// The same lag taken row by row of probes shows the readout: a camera that
// reads its frame out more slowly than the set-up's line time says exposes
// each row later than the library places it, by a share of the difference
// that grows with the row's place in the readout.  The slope of the lag
// over that place is the readout mismatch.
#ifndef EIS_SIM_TUNE_TIMING_H
#define EIS_SIM_TUNE_TIMING_H

#include <vector>

#include "scenario.h"
#include "sweep.h"

namespace eis_sim {

struct TimingEstimate {
    double lag_ms = 0.0;         // mean lag of the correction over the band, exposure_centre on
    double lag_spread_ms = 0.0;  // largest departure of one shake's lag from the mean
    int offset = 0;              // gyro_sample_offset that takes the lag back
    // Measured: how much longer the camera takes to read a frame out than
    // the set-up's line time says (negative: shorter), mean over the band.
    double readout_mismatch_ms = 0.0;
    double readout_mismatch_spread_ms = 0.0;  // largest departure of one shake's from the mean
    // The scenario's camera and the set-up, for comparison.
    double true_readout_ms = 0.0, told_readout_ms = 0.0;
};

// `base` with its true timing; the reference is the same camera with the
// true timing cleared.  Throws what run_sweep throws.
TimingEstimate estimate_timing(const Scenario &base, const SweepOptions &band);

}  // namespace eis_sim

#endif
