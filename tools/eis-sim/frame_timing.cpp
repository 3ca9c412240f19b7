/*
 * Turns a table of frame times, or a clip's video track, into per-frame starts, exposures and
 * readouts in seconds, and lays them on a scenario's clock. Parsing works in stages because each
 * needs the one before: the first numeric row fixes delimiter and field count, these pick out the
 * header, the header or the count assigns the columns, and only when all rows are read can the
 * time unit be settled and the values scaled. Both sources fill the same structure, which
 * apply_frame_timing cuts to the run and describe_frame_timing puts into words.
 */
#include "frame_timing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "gyro_log.h"
#include "log_text.h"
#include "text_log.h"

namespace eis_sim {

namespace {

// Any other string, the empty one included, counts as seconds, so callers test for an empty unit
// first when they want a different fallback.
double unit_scale(const std::string &u) { return u == "ns" ? 1e-9 : u == "us" ? 1e-6 : u == "ms" ? 1e-3 : 1.0; }

// The unit a header name carries: "exposure_ns", "t (us)", "skew [ms]".
std::string unit_in_name(const std::string &name) {
    const std::string n = lower(name);
    // The separator is part of each form, so "exposure_ms" is not taken for seconds because of its
    // last letter, and a plural name carries no unit.
    for (const char *u : {"ns", "us", "ms", "s"}) {
        std::string x(u);
        for (const std::string &form : {"_" + x, "(" + x + ")", "[" + x + "]", " " + x})
            if (n.size() > form.size() && n.compare(n.size() - form.size(), form.size(), form) == 0) return x;
    }
    return "";
}

// "Exposure (us)" becomes "exposure" and "t_ns" becomes "t". A name that is nothing but a suffix
// is kept, since at least one character must remain.
std::string bare_name(const std::string &name) {
    std::string n = lower(trim(name));
    const size_t cut = n.find_first_of("([");
    if (cut != std::string::npos) n = trim(n.substr(0, cut));
    for (const char *u : {"_ns", "_us", "_ms", "_s"}) {
        const std::string x(u);
        if (n.size() > x.size() && n.compare(n.size() - x.size(), x.size(), x) == 0) n.resize(n.size() - x.size());
    }
    return n;
}

// The result indexes the arrays col, found, unit and v in parse_frame_timing: 0 time, 1 exposure,
// 2 readout. With -1 the column is ignored.
int role_of(const std::string &name) {
    const std::string n = bare_name(name);
    for (const char *t : {"t", "time", "timestamp", "frame_time", "sensor_timestamp", "ts"})
        if (n == t) return 0;
    for (const char *e : {"exposure", "exposure_time", "shutter", "exp", "exposure_duration"})
        if (n == e) return 1;
    for (const char *r : {"readout", "rs_skew", "skew", "rolling_shutter_skew", "readout_time", "frame_readout"})
        if (n == r) return 2;
    return -1;
}

}  // namespace

FrameTimes parse_frame_timing(const std::string &text, const std::string &source) {
    const std::vector<std::string> lines = lines_of(text);
    // Delimiter and first row as the gyro text reader decides them.
    char delim = ' ';
    // lines.size() stands for "no row found yet"; it also keeps the loop going until a row sets
    // it.
    size_t first = lines.size();
    for (size_t i = 0; i < lines.size() && first == lines.size(); ++i) {
        const std::string l = trim(lines[i]);
        if (l.empty() || l[0] == '#') continue;
        for (char d : {'\t', ';', ',', ' '}) {
            const std::vector<std::string> f = split_log_fields(l, d);
            double v = 0.0;
            // Only the first two fields have to be numbers here; the columns in use are checked
            // for each row further down.
            if (f.size() >= 2 && parse_number(f[0], v) && parse_number(f[1], v)) {
                first = i;
                delim = d;
                break;
            }
        }
    }
    if (first == lines.size())
        throw LogParseError(source, std::max(1, static_cast<int>(lines.size())),
                            "no frame row: no line starts with two numbers (time and exposure)");
    const size_t fields = split_log_fields(trim(lines[first]), delim).size();
    std::vector<std::string> header;
    // A header must have as many fields as the first data row, which passes over most free-text
    // remarks. It may stand behind a '#', and when several lines fit, the one nearest the data
    // wins.
    for (size_t i = 0; i < first; ++i) {
        const std::string l = trim(lines[i]);
        if (l.empty()) continue;
        const std::vector<std::string> f = split_log_fields(l[0] == '#' ? trim(l.substr(1)) : l, delim);
        if (f.size() == fields) header = f;
    }

    FrameTimes out;
    // Zero-based columns for time, exposure and readout; -1 means the file has no such column.
    int col[3] = {0, 1, -1};
    std::string unit[3];
    if (!header.empty()) {
        int found[3] = {-1, -1, -1};
        for (size_t c = 0; c < header.size(); ++c) {
            const int r = role_of(header[c]);
            // The first column of a role wins, so a second time stamp further right is ignored
            // along with its unit.
            if (r >= 0 && found[r] < 0) {
                found[r] = static_cast<int>(c);
                unit[r] = unit_in_name(header[c]);
            }
        }
        if (found[0] < 0 || found[1] < 0)
            throw LogParseError(
                source, static_cast<int>(first),
                "the header names no column for the " + std::string(found[0] < 0 ? "time stamp" : "exposure"));
        for (int r = 0; r < 3; ++r) col[r] = found[r];
        out.columns = "by header name";
    } else if (fields >= 7) {
        col[2] = 3;  // t_ns exposure_ns iso rs_skew_ns t_ns zoom frame_id
        out.columns = "the phone frame file's columns (time 1, exposure 2, skew 4)";
    } else if (fields == 2 || fields == 3) {
        col[2] = fields == 3 ? 2 : -1;
        out.columns = fields == 3 ? "time, exposure, readout" : "time, exposure";
    } else {
        // Four to six columns without a header end here, as their order cannot be told from the
        // count.
        throw LogParseError(
            source, static_cast<int>(first) + 1,
            std::to_string(fields) + " columns without a header: name time and exposure in a header row");
    }

    // A double holds whole numbers exactly only up to 2^53, about 9.0e15, so a nanosecond stamp of
    // 19 digits would be rounded. Long double carries more digits on many platforms.
    std::vector<long double> stamp;
    std::vector<double> exposure, readout;
    int last_line = 0;
    for (size_t i = first; i < lines.size(); ++i) {
        const int ln = static_cast<int>(i) + 1;
        const std::string l = trim(lines[i]);
        if (l.empty() || l[0] == '#') continue;
        const std::vector<std::string> f = split_log_fields(l, delim);
        // A row needs to reach only the rightmost column in use: with columns 0, 1 and 3 four
        // fields are enough, even if the first row had seven.
        const size_t needed = static_cast<size_t>(std::max({col[0], col[1], col[2]})) + 1;
        if (f.size() < needed)
            throw LogParseError(source, ln,
                                "expected " + std::to_string(fields) + " fields, found " + std::to_string(f.size()));
        double v[3] = {0.0, 0.0, 0.0};
        static const char *what[] = {"time", "exposure", "readout"};
        for (int r = 0; r < 3; ++r) {
            if (col[r] < 0) continue;
            const std::string &s = f[static_cast<size_t>(col[r])];
            if (!parse_number(s, v[r]))
                throw LogParseError(source, ln, std::string("not a number in the ") + what[r] + " column: '" + s + "'");
        }
        // The field is read a second time at full precision; v[0] served only to prove that it is
        // a number.
        const long double t = std::strtold(f[static_cast<size_t>(col[0])].c_str(), nullptr);
        // Written as a negation so that NaN fails as well as a repeated stamp. Strictly rising
        // times keep every interval, and so the median period divided by below, above zero.
        if (!stamp.empty() && !(t > stamp.back()))
            throw LogParseError(source, ln, "time does not increase after line " + std::to_string(last_line));
        if (v[1] < 0.0 || v[2] < 0.0) throw LogParseError(source, ln, "negative exposure or readout");
        stamp.push_back(t);
        exposure.push_back(v[1]);
        // Without a readout column the list stays empty instead of holding zeros; later code tests
        // for that.
        if (col[2] >= 0) readout.push_back(v[2]);
        last_line = ln;
    }
    if (stamp.size() < 2) throw LogParseError(source, last_line, "fewer than two frames");

    std::string how = "from the header";
    std::string tu = unit[0];
    if (tu.empty()) tu = detect_time_unit(stamp, how, 40.0);
    const double ts = unit_scale(tu);
    // With the header "t_ns,exposure" an exposure of 8000000 takes the stamps' unit and becomes 8
    // ms.
    const double es = unit[1].empty() ? ts : unit_scale(unit[1]);
    const double rs = unit[2].empty() ? ts : unit_scale(unit[2]);
    out.time_unit = tu;
    out.time_unit_source = how;
    out.origin_s = static_cast<double>(stamp.front() * static_cast<long double>(ts));
    for (size_t k = 0; k < stamp.size(); ++k) {
        // The first stamp is subtracted before scaling and narrowing, so the small difference
        // keeps its digits however large the stamps are.
        out.start_s.push_back(static_cast<double>((stamp[k] - stamp.front()) * static_cast<long double>(ts)));
        out.exposure_s.push_back(exposure[k] * es);
        if (!readout.empty()) out.readout_s.push_back(readout[k] * rs);
    }
    std::vector<double> d;
    for (size_t k = 1; k < out.start_s.size(); ++k) d.push_back(out.start_s[k] - out.start_s[k - 1]);
    // nth_element reorders its input, and the search for drops needs the intervals in time order,
    // hence the copy. For an even count the upper of the two middle values is taken.
    std::vector<double> sorted = d;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    const double period = sorted[sorted.size() / 2];
    out.frame_rate = 1.0 / period;
    for (size_t k = 0; k < d.size(); ++k) {
        // At 30 fps the period is 33.3 ms. An interval of 100.5 ms gives n = 3, is 0.5 ms off and
        // counts as two missing frames; one of 50 ms is 16.7 ms from two periods, beyond the 8.3
        // ms allowed, and counts as none.
        const long n = std::lround(d[k] / period);
        if (n >= 2 && std::fabs(d[k] - static_cast<double>(n) * period) < 0.25 * period)
            out.drops.push_back({out.start_s[k], static_cast<int>(n - 1)});
    }
    return out;
}

FrameTimes load_frame_timing(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return parse_frame_timing(ss.str(), path);
}

FrameTimes frame_timing_of_clip(const RateLog &log, double exposure_s) {
    FrameTimes t;
    // The empty result stands for a clip without usable video; the negated test also catches a NaN
    // rate.
    if (log.video_frames < 2 || !(log.video_frame_rate > 0.0)) return t;
    // A clip's shutter stream may end a frame early: the last value holds.
    const std::vector<double> &shutter = log.frame_shutter_s;
    const bool shut = !shutter.empty();
    for (int k = 0; k < log.video_frames; ++k) {
        // Each start is computed from the index, so no rounding error builds up over a long clip.
        t.start_s.push_back(k / log.video_frame_rate);
        t.exposure_s.push_back(shut ? shutter[std::min(static_cast<size_t>(k), shutter.size() - 1)] : exposure_s);
    }
    t.frame_rate = log.video_frame_rate;
    // Built, then moved: GCC 12's optimiser misreads the in-place assignment
    // of a short literal as an overlapping copy (-Wrestrict).
    t.time_unit = std::string("s");
    t.time_unit_source = shut ? "the clip's video track, SHUT per frame" : "the clip's video track";
    t.columns = "the clip's video track";
    return t;
}

void apply_frame_timing(const FrameTimes &t, double offset_s, double duration_s, Scenario &s) {
    // Cleared first so that frames of an earlier call do not mix with these. If the function
    // throws, these lists have already been replaced while rate, line time and duration are still
    // the old ones.
    s.frame_start_s.clear();
    s.frame_exposure_s.clear();
    s.frame_readout_s.clear();
    for (size_t k = 0; k < t.start_s.size(); ++k) {
        // start_s counts from the first frame, so offset_s must too: a frame at 5.0 s with an
        // offset of 4.2 s lands at 0.8 s.
        const double at = t.start_s[k] - offset_s;
        if (at < 0.0 || at >= duration_s) continue;
        s.frame_start_s.push_back(at);
        s.frame_exposure_s.push_back(t.exposure_s[k]);
        if (!t.readout_s.empty()) s.frame_readout_s.push_back(t.readout_s[k]);
    }
    // A single remaining frame is refused like none at all.
    if (s.frame_start_s.size() < 2) {
        char buf[240];
        std::snprintf(buf, sizeof buf,
                      "frame timing: its frames (%.3f to %.3f s on the run's clock) leave fewer than two within the "
                      "%.3f s run; the gyro log and the frame file need the same clock",
                      t.start_s.front() - offset_s, t.start_s.back() - offset_s, duration_s);
        throw std::runtime_error(buf);
    }
    s.frame_rate = t.frame_rate;
    // A line time the scenario already has stands. Otherwise a median readout of 0.0162 s over
    // 1080 lines gives 16.2 / 1080 = 0.015 ms.
    if (s.line_time_ms <= 1e-6 && !s.frame_readout_s.empty()) {
        std::vector<double> r = s.frame_readout_s;
        std::nth_element(r.begin(), r.begin() + static_cast<long>(r.size() / 2), r.end());
        s.line_time_ms = r[r.size() / 2] * 1e3 / static_cast<double>(s.vin_height);
    }
    // The run ends with the last frame's period.
    s.duration_s = s.frame_start_s.back() + 1.0 / s.frame_rate;
}

std::vector<std::string> describe_frame_timing(const FrameTimes &t, size_t max_drops) {
    std::vector<std::string> out;
    char buf[200];
    // The range is read through the iterators, so t must hold at least one frame.
    const auto [elo, ehi] = std::minmax_element(t.exposure_s.begin(), t.exposure_s.end());
    std::snprintf(buf, sizeof buf, "%zu frames at %.3f fps (time in %s, %s), exposure %.3f-%.3f ms", t.start_s.size(),
                  t.frame_rate, t.time_unit.c_str(), t.time_unit_source.c_str(), *elo * 1e3, *ehi * 1e3);
    out.emplace_back(buf);
    if (!t.readout_s.empty()) {
        const auto [rlo, rhi] = std::minmax_element(t.readout_s.begin(), t.readout_s.end());
        std::snprintf(buf, sizeof buf, "readout %.3f-%.3f ms", *rlo * 1e3, *rhi * 1e3);
        out.emplace_back(buf);
    }
    for (size_t k = 0; k < t.drops.size() && k < max_drops; ++k) {
        std::snprintf(buf, sizeof buf, "%d dropped frame%s after %.3f s", t.drops[k].missing,
                      t.drops[k].missing == 1 ? "" : "s", t.drops[k].at_s);
        out.emplace_back(buf);
    }
    // With 11 drops and a limit of 8, eight lines are followed by "and 3 more drops".
    if (t.drops.size() > max_drops) out.push_back("and " + std::to_string(t.drops.size() - max_drops) + " more drops");
    return out;
}

}  // namespace eis_sim
