// Plain-text gyro exports of any common writer: phone sensor apps, IMU
// datasets, flight-controller blackbox decoders, lab scripts.
//
// Fields are separated by commas, semicolons, tabs or runs of spaces (the
// first sample row decides, in that order); a field may be quoted.  An
// optional header row names the columns, with or without a leading '#', with
// units in brackets or parentheses ("timestamp [ns]", "time (us)"); other
// lines starting with '#' are comments.  The first row holding four numbers
// is the first sample, so a file without a header loses no row.
//
// Columns: by header name (time: t, time, timestamp, seconds_elapsed, ...;
// rates: gx, gyro_x, wx, w_RS_S_x, gyroADC[0], x, ... for each axis, in any
// order), else the first four columns as time, x, y, z; or given with
// `columns`: four header names or 1-based column numbers "T,X,Y,Z".
//
// Time unit: `time_unit` if given, else the header's, else the values'
// (stamps since 1970 show it by their size: 10 digits s, 13 ms, 16 us,
// 19 ns; other clocks by the spacing of the samples, the unit that puts the
// rate nearest a few hundred hertz).  Times are kept from the first sample
// on, their differences taken before scaling, so 19-digit stamps lose
// nothing.  Rate unit: `gyro_unit`, else the header's (deg, dps; blackbox
// gyroADC columns are deg/s), else rad/s.
//
// Rows after the last sample that hold no number at all (a spreadsheet's
// ",,,,,,") are skipped with a warning naming them; any other row that is not
// a sample is refused with its line and why.
#ifndef EIS_SIM_TEXT_LOG_H
#define EIS_SIM_TEXT_LOG_H

#include <string>
#include <vector>

#include "gyro_log.h"

namespace eis_sim {

struct TextLogOptions {
    std::string columns;    // "T,X,Y,Z": header names or 1-based numbers; empty: by name
    std::string time_unit;  // "s", "ms", "us", "ns"; empty: detected
    std::string gyro_unit;  // "rad/s", "deg/s"; empty: the header's, else rad/s
};

// Fields of a trimmed line split at `delim` (' ' for runs of white space),
// unquoted; one delimiter after the last value carries no field.
std::vector<std::string> split_log_fields(const std::string &line, char delim);
// The unit (s, ms, us, ns) of raw time stamps: stamps since 1970 by their
// size, other clocks by the median spacing, the unit that puts the rate
// nearest centre_hz.  `how` says which.
std::string detect_time_unit(const std::vector<long double> &raw, std::string &how, double centre_hz);

// Throws LogParseError naming the line, or std::invalid_argument for bad
// options.
RateLog parse_text_log(const std::string &text, const std::string &source = "<text>",
                       const TextLogOptions &options = {});

}  // namespace eis_sim

#endif
