// Gyro of action-camera clips: the GPMF metadata track of an MP4 file, or a
// raw GPMF payload stream.
//
// MP4: the boxes down to each track's sample table (moov / trak / mdia with
// mdhd, hdlr and minf / stbl with stsd, stts, stsc, stsz and stco or co64).
// The metadata track (handler 'meta', sample format 'gpmd') holds one GPMF
// payload per sample, about a second each; its time-to-sample table gives
// each payload's start and length.  The gyro samples are spaced evenly at
// the rate of all payloads but the last (samples over time), from the first
// payload's start.  The video track gives the frame rate, frame count and
// picture size.
//
// GPMF is key-length-value: a four-character key, a type byte, a structure
// size byte and a 16-bit repeat count (big-endian), the data padded to four
// bytes; type 0 nests.  A device (DEVC, named by DVNM) holds streams (STRM)
// whose sticky entries (SCAL, ORIN, STNM, STMP) describe the samples after
// them: GYRO holds three integers per sample, divided by SCAL for rad/s, in
// the order ORIN names (upper case: along the camera axis, lower case:
// against it) or, without ORIN, the order the stream's name gives
// ("Gyroscope (z,x,y)"); SHUT holds the shutter time of each frame in
// seconds.  The Fusion names its stream (z,x,y) but stores -Y, X, Z.
//
// The camera's IMU axes are X left, Y backward (out of the lens side) and
// Z up; the reader maps them onto the simulator's (x backward, y right,
// z up), so no orientation is needed.  A raw payload file has no clock of
// its own: its payloads are taken as one second each, or placed by their
// STMP time stamps (microseconds) where every gyro stream has one.
#ifndef EIS_SIM_MP4_GPMF_H
#define EIS_SIM_MP4_GPMF_H

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "gyro_log.h"

namespace eis_sim {

// A malformed clip or payload; what() names the file and the byte offset.
class ClipParseError : public std::runtime_error {
public:
    ClipParseError(const std::string &source, uint64_t offset, const std::string &message);
};

// True when the first bytes are an MP4 box header or a GPMF device.
bool looks_like_mp4(const std::string &head);
bool looks_like_gpmf(const std::string &head);

// Everything the clip says about its gyro and frames, before the axis map.
struct GpmfClip {
    std::string device;                         // DVNM of the device holding the gyro
    std::string stream_name;                    // STNM of the gyro stream
    std::string axis_order;                     // ORIN or the order from the name, e.g. "ZXY", "XzY"
    std::string axis_order_source;              // "ORIN", "the stream name", "the model"
    double scale = 0.0;                         // SCAL of the first payload
    std::vector<double> time;                   // seconds from the first payload's start
    std::vector<std::array<double, 3>> stored;  // rad/s, stored order
    size_t payloads = 0;
    // Video track (MP4 only; 0 when absent).
    double frame_rate = 0.0;
    int frames = 0, width = 0, height = 0;
    std::vector<double> shutter_s;  // SHUT per frame, in order (may be empty)
};

// `path` names the source in messages.  Throws ClipParseError.
GpmfClip read_mp4_gpmf(const std::string &path);
GpmfClip parse_gpmf_payloads(const std::string &bytes, const std::string &source);

// The orientation string (gyro_log.h) that maps the stored channels of a
// clip onto the simulator's axes, from an axis order such as "ZXY".
std::string orientation_of_axis_order(const std::string &axis_order);

// The clip as a rate log on the simulator's axes; `orientation_override`,
// when not empty, replaces the mapping and applies to the stored order.
RateLog clip_rate_log(const GpmfClip &clip, const std::string &orientation_override = "");

}  // namespace eis_sim

#endif
