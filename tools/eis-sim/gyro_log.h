// Recorded gyro logs: the .gcsv text format of the common open
// gyro-stabilisation tools and a plain CSV of time and rates.
//
// Both give angular rates in rad/s on the library's three gyro axes: x
// drives rotate (roll), y pitch, z yaw, with the simulator's signs (motion.h).
//
// .gcsv: first line "GYROFLOW IMU LOG" or "CAMERA IMU LOG"; then metadata
// rows `name,value` in any order and number (`version`, `id`, `vendor`,
// `orientation`, `tscale`, `gscale`, `ascale`, `frame_readout_time`,
// `frame_readout_direction`, `note`, ...; names in either case, a value may
// hold commas); then the column row `t,gx,gy,gz` with optional `ax,ay,az` and
// `mx,my,mz`; then one row per sample, integers or decimals, with all the
// columns or only the first four.  Time is t * tscale seconds (tscale
// defaults to 0.001), rates are counts * gscale rad/s (default 1).
// `orientation` has three letters: the letter at position i names the source
// axis (X, Y, Z) that feeds target axis i, lower case inverted; target axes
// X, Y, Z are the library's gyro_x, gyro_y, gyro_z.  `frame_readout_time`
// is the sensor's readout of one frame, in ms.
//
// Plain CSV: rows `t,gx,gy,gz` in seconds and rad/s, an optional header row
// and `#` comment lines.
//
// What real writers add is accepted in both: a byte-order mark, CRLF line
// ends, a comma after the last value of a row, and absolute time stamps
// (microseconds since 1970 and the like) with jitter: times are kept from
// the first sample on, so their differences keep full precision.
#ifndef EIS_SIM_GYRO_LOG_H
#define EIS_SIM_GYRO_LOG_H

#include <array>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "motion.h"
#include "scenario.h"

namespace eis_sim {

struct RateLog {
    std::vector<double> time;                   // seconds from the first sample, increasing
    double time_origin_s = 0.0;                 // the first sample's own time stamp
    double frame_readout_ms = 0.0;              // frame_readout_time, 0 when not given
    std::vector<std::array<double, 3>> rate;    // rad/s on gyro_x, gyro_y, gyro_z
    std::map<std::string, std::string> header;  // .gcsv header rows as read
};

// A malformed log; what() names the file and line.
class LogParseError : public std::runtime_error {
public:
    LogParseError(const std::string &source, int line, const std::string &message);
    int line() const { return line_; }

private:
    int line_;
};

// Applies an orientation string (e.g. "XYZ", "yXz") to a rate triple.
// Throws std::invalid_argument for a malformed string.
std::array<double, 3> apply_orientation(const std::string &orientation, const std::array<double, 3> &v);

// `orientation_override`, when not empty, replaces the file's own.
RateLog parse_gcsv(const std::string &text, const std::string &source = "<gcsv>",
                   const std::string &orientation_override = "");
RateLog parse_rate_csv(const std::string &text, const std::string &source = "<csv>");
// By extension: .gcsv, otherwise the plain CSV.
RateLog load_rate_log(const std::string &path, const std::string &orientation_override = "");

// A log's frame_readout_time gives the sensor's line time (readout over
// vin_height * bin_y lines) unless the scenario sets a line time itself.
void apply_log_readout(const RateLog &log, Scenario &s);

// The attitude the log describes: its rates integrated from its first
// sample (time 0 = first sample), with the simulator's axis signs.
class ReplayMotion : public Motion {
public:
    explicit ReplayMotion(const RateLog &log, const int axis_sign[3]);
    Angles at(double t) const override;
    double duration() const { return time_.empty() ? 0.0 : time_.back(); }

private:
    std::vector<double> time_;
    std::vector<Angles> angle_;
};

}  // namespace eis_sim

#endif
