// Figures of a run beside the residual jitter (metrics.h): how close the
// window comes to the edge of premain, frames the stabilisation makes
// worse, how far the view trails a pan, and the roll ratio of the phone
// test.
#ifndef EIS_SIM_FIGURES_H
#define EIS_SIM_FIGURES_H

#include <optional>
#include <vector>

#include "camera.h"
#include "metrics.h"
#include "scenario.h"
#include "sim_run.h"

namespace eis_sim {

// Per frame, the smallest distance (premain pixels) from the edge of
// premain to the points the shown command reads along the border of the
// output (negative: it reads outside); NaN before the first command.
std::vector<double> border_distance(const RunResult &run, const ViewSeries &views, const Scenario &s);

// A frame is worse than raw when its stabilised jitter exceeds the raw
// crop's by half as much again and by more than kWorseMarginPx (so frames
// where both are near zero do not count).  Counted over frames first to
// end (exclusive).
constexpr double kWorseFactor = 1.5;
constexpr double kWorseMarginPx = 0.5;
int frames_worse_than_raw(const JitterStats &raw, const JitterStats &stabilised, int first, int end);

// How far the view trails a pan or tilt, in seconds: the intended motion
// (below low_hz) of the true attitude and of the view, compared where the
// camera turns faster than kPanRateDegS; the trailing angle divided by the
// rate, fitted over those frames.  Empty with less than kPanMinS of such
// frames.
constexpr double kPanRateDegS = 2.0;
constexpr double kPanMinS = 1.0;
std::optional<double> pan_lag(const std::vector<Angles> &truth, const std::vector<Angles> &view, double frame_rate,
                              double low_hz, int first);

// Peak-to-peak of the view's roll over that of the true roll, from frame
// `first` on; empty when the camera rolls less than kRollMinDeg.
constexpr double kRollMinDeg = 0.5;
std::optional<double> android_roll_ratio(const std::vector<Angles> &truth, const std::vector<Angles> &view, int first);

}  // namespace eis_sim

#endif
