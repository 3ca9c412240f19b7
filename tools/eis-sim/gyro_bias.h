// The zero-rate bias of a recorded gyro log.
//
// A real sensor reads a small constant rate when it is still (0.003 to
// 0.08 rad/s are common); integrated over a clip that becomes tens or
// hundreds of degrees of turn the camera never made.  The bias is taken
// from the parts of the log where the camera is still: windows of 1 s (half
// a window apart) in which, once the window's mean rate is removed, the
// integrated angle stays within 0.1 degrees RMS on every axis, and whose
// mean rate is at most 0.1 rad/s on every axis (a larger steady rate is a
// pan, not a bias).  The bias is the mean rate over the samples of those
// windows.  A log that is static as a whole can instead give its mean rate.
#ifndef EIS_SIM_GYRO_BIAS_H
#define EIS_SIM_GYRO_BIAS_H

#include <array>
#include <string>

#include "gyro_log.h"

namespace eis_sim {

constexpr double kStillWindowS = 1.0;
constexpr double kStillAngleRmsDeg = 0.1;
constexpr double kLargestBiasRadS = 0.1;

struct BiasEstimate {
    std::array<double, 3> rate{};  // rad/s on gyro_x, gyro_y, gyro_z, as logged
    double still_s = 0.0;          // length of the still parts it comes from
    std::string source;            // a sentence for the report
};

BiasEstimate estimate_gyro_bias(const RateLog &log, LogBias mode);

// "still", "mean" or "none"; throws std::invalid_argument for another name.
LogBias log_bias_of(const std::string &name);

}  // namespace eis_sim

#endif
