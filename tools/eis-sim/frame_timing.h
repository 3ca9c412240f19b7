// Per-frame timing of a recording: when each frame was exposed, for how
// long, and how long its rolling shutter took to read it out.
//
// Text, fields separated by spaces, tabs, commas or semicolons, an optional
// header row.  Columns by header name (time: t, time, timestamp, t_ns, ...;
// exposure: exposure, exposure_time, shutter, exposure_ns, ...; readout:
// readout, rs_skew, skew, rolling_shutter_skew, readout_time, ...), or
// without a header: the phone frame file's seven columns
// `t_ns exposure_ns iso rs_skew_ns t_ns zoom frame_id` (time, exposure and
// skew in columns 1, 2 and 4), or two or three columns time, exposure
// [, readout].  The time stamp is the start of the first row's exposure.
// Its unit comes from the header or the values (stamps since 1970 by their
// size, other clocks by the spacing, the unit that puts the frame rate
// nearest 40 Hz); exposure and readout are in the same unit unless their
// header names one.
//
// The frame rate is the median interval's; an interval of k frame times
// (k >= 2, within a quarter of a frame) is k - 1 dropped frames.
#ifndef EIS_SIM_FRAME_TIMING_H
#define EIS_SIM_FRAME_TIMING_H

#include <string>
#include <vector>

#include "scenario.h"

namespace eis_sim {

struct FrameTimes {
    std::vector<double> start_s;     // from the first frame, increasing
    double origin_s = 0.0;           // the first frame's own stamp, seconds
    std::vector<double> exposure_s;  // per frame
    std::vector<double> readout_s;   // per frame; empty when not given
    double frame_rate = 0.0;         // from the median interval
    struct Drop {
        double at_s;  // start of the last frame before the hole
        int missing;
    };
    std::vector<Drop> drops;
    std::string time_unit, time_unit_source, columns;
};

// Throws LogParseError (gyro_log.h) naming the line.
FrameTimes parse_frame_timing(const std::string &text, const std::string &source = "<frames>");
FrameTimes load_frame_timing(const std::string &path);

struct RateLog;
// The frames of a clip's video track (mp4_gpmf.h): one every 1 / its frame
// rate from the start of the gyro's payload clock, each exposed for its
// SHUT value (the last one for frames after its end), else `exposure_s`.  No
// frames when the clip has no video track.
FrameTimes frame_timing_of_clip(const RateLog &log, double exposure_s);

// Puts the frames into the scenario: their times less `offset_s` (where the
// run starts on the frame file's clock), those that start within
// [0, duration_s) kept; the frame rate from the file, and the line time
// from the median readout when the scenario sets none.  Throws
// std::runtime_error when no frame remains.
void apply_frame_timing(const FrameTimes &t, double offset_s, double duration_s, Scenario &s);

// Lines for the run's summary: rate, exposure range, readout, drops.
std::vector<std::string> describe_frame_timing(const FrameTimes &t, size_t max_drops = 8);

}  // namespace eis_sim

#endif
