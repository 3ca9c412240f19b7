// Recorded gyro logs: the .gcsv text format of the common open
// gyro-stabilisation tools, plain-text exports of other writers (text_log.h)
// and the metadata track of action-camera MP4 clips (mp4_gpmf.h).
//
// All give angular rates in rad/s on the library's three gyro axes: x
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
// What real writers add is accepted: a byte-order mark, CRLF line ends, a
// comma after the last value of a row, and absolute time stamps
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
    // How the file was read, for the run's summary.
    std::string format;            // "gcsv", "text", "mp4" or "gpmf"
    std::string time_unit = "s";   // unit of the time column: s, ms, us or ns
    std::string time_unit_source;  // "given", "from the header", ... (text logs)
    std::string gyro_unit = "rad/s";
    std::string gyro_unit_source;
    std::string columns;                // which columns were read (text logs)
    std::vector<std::string> warnings;  // rows skipped and the like, with the file named
    // A clip's video track and per-frame shutter (0 and empty when unknown).
    double video_frame_rate = 0.0;
    int video_frames = 0, video_width = 0, video_height = 0;
    std::vector<double> frame_shutter_s;
};

// How to read a log: the options of the command line.
struct LogOptions {
    std::string orientation;  // replaces the log's own; empty: keep it
    std::string columns;      // text logs: "T,X,Y,Z" (text_log.h)
    std::string time_unit;    // text logs: s, ms, us, ns; empty: detected
    std::string gyro_unit;    // text logs: rad/s, deg/s; empty: from the header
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
// By content and extension: .gcsv by its first line, an MP4 clip by its
// boxes, any other file as plain text.
RateLog load_rate_log(const std::string &path, const LogOptions &options = {});

// The nominal rate of a log (from the median sample spacing) and what
// departs from it: gaps above two sample periods and stretches whose rate
// differs from it by more than 10 %, each with its time from the first
// sample.
struct LogTimeline {
    double rate_hz = 0.0;
    struct Gap {
        double at_s, length_s;
    };
    struct RateChange {
        double from_s, to_s, rate_hz;
    };
    std::vector<Gap> gaps;
    std::vector<RateChange> rate_changes;
};
LogTimeline log_timeline(const RateLog &log);
// Lines for the run's summary, at most `max_each` gaps and rate changes.
std::vector<std::string> describe_timeline(const LogTimeline &t, size_t max_each = 8);

// Keeps the samples from start_s on (seconds from the log's first sample),
// duration_s long (<= 0: to its end); times then count from the first sample
// kept.
// Throws std::runtime_error when fewer than two samples remain.
void select_span(RateLog &log, double start_s, double duration_s);

// A log's frame_readout_time gives the sensor's line time (readout over
// vin_height * bin_y lines) unless the scenario sets a line time itself.
void apply_log_readout(const RateLog &log, Scenario &s);

// Where the replay takes the sensor's bias from (motion.log_bias): the
// still parts of the log (gyro_bias.h), the mean rate of a log that is
// static as a whole, or nowhere.
enum class LogBias { still, mean, none };

// The attitude the log describes: its rates, less the estimated bias,
// multiplied up as quaternions from its first sample (time 0 = first
// sample), with the simulator's axis signs, so turns of any size keep their
// meaning.
class ReplayMotion : public Motion {
public:
    explicit ReplayMotion(const RateLog &log, const int axis_sign[3], LogBias bias = LogBias::still);
    // The bias-free rates integrated axis by axis (they read without jumps
    // however far the camera turns).
    Angles at(double t) const override;
    Quat orientation(double t) const override;
    std::array<double, 3> sensor_bias() const override { return bias_; }
    std::string sensor_bias_source() const override { return bias_source_; }
    double duration() const { return time_.empty() ? 0.0 : time_.back(); }
    // rad/s on gyro_x, gyro_y, gyro_z, and how it was found.
    const std::array<double, 3> &bias() const { return bias_; }
    const std::string &bias_source() const { return bias_source_; }

private:
    std::vector<double> time_;
    std::vector<Angles> angle_;
    std::vector<Quat> attitude_;
    std::array<double, 3> bias_{};
    std::string bias_source_;
};

}  // namespace eis_sim

#endif
