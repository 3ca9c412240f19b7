/*
 * Reads a gyro recording into a RateLog and prepares it for a run. load_rate_log chooses the
 * reader by the leading bytes, then by file name or first line: clip data, gcsv, or other text.
 * The remaining functions work on the loaded log: log_timeline looks for gaps and stretches of a
 * different rate, describe_timeline words them, select_span cuts the log to the wanted part and
 * restarts its clock at zero, and apply_log_readout passes the readout time on to the scenario.
 */
#include "gyro_log.h"

#include "log_text.h"
#include "mp4_gpmf.h"
#include "text_log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace eis_sim {

namespace {

// Fields of a trimmed line.  One comma after the last value is what many
// writers emit and carries no field; a second one is an empty field.
std::vector<std::string> split_fields(std::string line) {
    if (!line.empty() && line.back() == ',') line.pop_back();
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(line);
    while (std::getline(in, cur, ',')) out.push_back(trim(cur));
    // getline yields nothing after a final comma, so the empty field is added here: "1,2,3," gives
    // three fields, "1,2,3,," gives four.
    if (!line.empty() && line.back() == ',') out.push_back("");
    return out;
}

// Sample times: the first one becomes the origin, every time is kept as its
// distance from it, taken before scaling so that absolute stamps of 16 digits
// lose nothing.
class TimeAxis {
public:
    // Holds a reference to the log, which must outlive it and have no times yet, since an empty
    // list marks the first sample.
    TimeAxis(RateLog &log, double scale) : log_(log), scale_(scale) {}
    void add(double raw, const std::string &source, int line) {
        if (log_.time.empty()) {
            origin_ = raw;
            log_.time_origin_s = raw * scale_;
        }
        // With a scale of 0.001, raw stamps 1000 and 1010 become 0 and 0.01 s, and the origin 1.0
        // s.
        const double t = (raw - origin_) * scale_;
        // The negated comparison refuses a NaN as well as a repeated stamp.
        if (!log_.time.empty() && !(t > log_.time.back())) throw LogParseError(source, line, "time does not increase");
        log_.time.push_back(t);
    }

private:
    RateLog &log_;
    double scale_;
    double origin_ = 0.0;
};

}  // namespace

LogParseError::LogParseError(const std::string &source, int line, const std::string &message)
    : std::runtime_error(source + ":" + std::to_string(line) + ": " + message), line_(line) {}

// Letter i names the input axis that goes to output i, and lower case flips its sign: "yXZ" turns
// {1, 2, 3} into {-2, 1, 3}. Three letters without a repeat use each axis exactly once.
std::array<double, 3> apply_orientation(const std::string &o, const std::array<double, 3> &v) {
    if (o.size() != 3) throw std::invalid_argument("orientation must have three letters: '" + o + "'");
    std::array<double, 3> out{};
    bool used[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        const char c = o[static_cast<size_t>(i)];
        // The cast matters because toupper is undefined for negative char values; the subtraction
        // maps X, Y, Z to 0, 1, 2.
        const int src = std::toupper(static_cast<unsigned char>(c)) - 'X';
        if (src < 0 || src > 2)
            throw std::invalid_argument("orientation letter '" + std::string(1, c) + "' is not X, Y or Z");
        if (used[src])
            throw std::invalid_argument("orientation names axis " + std::string(1, static_cast<char>('X' + src)) +
                                        " twice");
        used[src] = true;
        out[static_cast<size_t>(i)] =
            std::islower(static_cast<unsigned char>(c)) ? -v[static_cast<size_t>(src)] : v[static_cast<size_t>(src)];
    }
    return out;
}

RateLog parse_gcsv(const std::string &text, const std::string &source, const std::string &orientation_override) {
    const std::vector<std::string> lines = lines_of(text);
    if (lines.empty()) throw LogParseError(source, 1, "empty file");
    std::string first = trim(lines[0]);
    if (!first.empty() && first.back() == ',') first.pop_back();
    if (first != "GYROFLOW IMU LOG" && first != "CAMERA IMU LOG")
        throw LogParseError(source, 1, "first line must be \"GYROFLOW IMU LOG\" or \"CAMERA IMU LOG\"");

    RateLog log;
    // In force unless the header says otherwise: stamps in milliseconds, rates unscaled, axes as
    // logged.
    double tscale = 0.001, gscale = 1.0;
    std::string orientation = "XYZ";
    int columns = 0;
    // Shared by both loops: the header loop leaves it on the row after the column names, where the
    // samples begin.
    size_t i = 1;
    for (; i < lines.size(); ++i) {
        const int ln = static_cast<int>(i) + 1;
        const std::string line = trim(lines[i]);
        if (line.empty()) continue;
        std::vector<std::string> f = split_fields(line);
        if (lower(f[0]) == "t") {
            for (std::string &c : f) c = lower(c);
            const std::vector<std::string> expected = {"t", "gx", "gy", "gz", "ax", "ay", "az", "mx", "my", "mz"};
            if (f.size() != 4 && f.size() != 7 && f.size() != 10)
                throw LogParseError(source, ln, "column row must be t,gx,gy,gz[,ax,ay,az[,mx,my,mz]]");
            // The three permitted lengths are prefixes of the expected list, so comparing position
            // by position covers them all.
            for (size_t k = 0; k < f.size(); ++k)
                if (f[k] != expected[k])
                    throw LogParseError(source, ln, "unexpected column '" + f[k] + "', expected '" + expected[k] + "'");
            columns = static_cast<int>(f.size());
            ++i;
            break;
        }
        if (f.size() < 2 || f[0].empty()) throw LogParseError(source, ln, "header row must have two fields");
        const std::string name = lower(f[0]);
        std::string value = f[1];
        // A value that itself contains commas was split and is joined again: "note,a,b" is stored
        // as "a,b". A repeated name overwrites the earlier value.
        for (size_t k = 2; k < f.size(); ++k) value += "," + f[k];
        log.header[name] = value;
        if (name == "tscale" || name == "gscale" || name == "frame_readout_time") {
            double v = 0.0;
            if (!parse_number(value, v) || !(v > 0.0))
                throw LogParseError(source, ln, name + " must be a positive number");
            (name == "tscale" ? tscale : name == "gscale" ? gscale : log.frame_readout_ms) = v;
        } else if (name == "orientation") {
            try {
                // The result is thrown away; the call only checks the letters while the line
                // number is at hand for the error.
                apply_orientation(value, {0, 0, 0});
            } catch (const std::invalid_argument &e) {
                throw LogParseError(source, ln, e.what());
            }
            orientation = value;
        }
    }
    if (columns == 0) throw LogParseError(source, static_cast<int>(lines.size()), "no column row starting with t");
    if (!orientation_override.empty()) {
        // Checked before any row is read. A bad override throws std::invalid_argument, not
        // LogParseError, as no line of the file is to blame.
        apply_orientation(orientation_override, {0, 0, 0});
        orientation = orientation_override;
    }
    TimeAxis time(log, tscale);
    for (; i < lines.size(); ++i) {
        const int ln = static_cast<int>(i) + 1;
        const std::string line = trim(lines[i]);
        if (line.empty()) continue;
        std::vector<std::string> f = split_fields(line);
        // Some writers leave the accelerometer out of rows where it was not
        // sampled: the four gyro values are what is needed.
        if (static_cast<int>(f.size()) != columns && f.size() != 4)
            throw LogParseError(source, ln,
                                "expected " + std::to_string(columns) + " fields, found " + std::to_string(f.size()));
        double v[4];
        for (int k = 0; k < 4; ++k)
            if (!parse_number(f[static_cast<size_t>(k)], v[k]))
                throw LogParseError(source, ln, "not a number: '" + f[static_cast<size_t>(k)] + "'");
        // Accelerometer and magnetometer values are not kept, but text in their place still
        // rejects the row.
        for (size_t k = 4; k < f.size(); ++k) {
            double unused = 0.0;
            if (!parse_number(f[k], unused)) throw LogParseError(source, ln, "not a number: '" + f[k] + "'");
        }
        time.add(v[0], source, ln);
        // Time and rate grow together, one entry each per row, so index k means the same sample in
        // both. The time goes first, so a row out of order is refused before its rate is added.
        log.rate.push_back(apply_orientation(orientation, {v[1] * gscale, v[2] * gscale, v[3] * gscale}));
    }
    if (log.time.size() < 2) throw LogParseError(source, static_cast<int>(lines.size()), "fewer than two samples");
    return log;
}

RateLog load_rate_log(const std::string &path, const LogOptions &options) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    const std::string text = ss.str();
    // Contents are tested before the name, so clip data is recognised whatever the file is called;
    // substr copes with files under 16 bytes.
    if (looks_like_mp4(text.substr(0, 16)) || looks_like_gpmf(text.substr(0, 16))) {
        const bool mp4 = looks_like_mp4(text.substr(0, 16));
        // The MP4 reader is given the path, while bare payloads are parsed from the text already
        // in memory.
        RateLog log = clip_rate_log(mp4 ? read_mp4_gpmf(path) : parse_gpmf_payloads(text, path), options.orientation);
        log.format = mp4 ? "mp4" : "gpmf";
        log.time_unit_source = mp4 ? "the MP4 payload clock" : "payloads of one second, or their STMP stamps";
        return log;
    }
    // Name or first line is enough. A .gcsv file with a wrong first line therefore gets the gcsv
    // reader's error instead of being tried as plain text.
    const bool gcsv = path.size() >= 5 && lower(path.substr(path.size() - 5)) == ".gcsv";
    const std::vector<std::string> head = lines_of(text.substr(0, 64));
    const std::string first = head.empty() ? "" : trim(head[0]);
    if (gcsv || first.rfind("GYROFLOW IMU LOG", 0) == 0 || first.rfind("CAMERA IMU LOG", 0) == 0) {
        RateLog log = parse_gcsv(text, path, options.orientation);
        log.format = "gcsv";
        return log;
    }
    // This reader is not given the orientation, so it is applied to the rates afterwards; for gcsv
    // it replaces the one in the header.
    RateLog log = parse_text_log(text, path, {options.columns, options.time_unit, options.gyro_unit});
    if (!options.orientation.empty())
        for (auto &r : log.rate) r = apply_orientation(options.orientation, r);
    return log;
}

LogTimeline log_timeline(const RateLog &log) {
    LogTimeline out;
    const size_t n = log.time.size();
    // Fewer than two intervals give no typical spacing, so the result keeps its defaults.
    if (n < 3) return out;
    std::vector<double> d(n - 1);
    for (size_t k = 1; k < n; ++k) d[k - 1] = log.time[k] - log.time[k - 1];
    std::vector<double> sorted = d;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<long>(sorted.size() / 2), sorted.end());
    // The median hardly moves for a few long gaps, which would pull a mean rate down.
    const double period = sorted[sorted.size() / 2];
    if (!(period > 0.0)) return out;
    // At 200 Hz the period is 5 ms, so an interval above 10 ms is a gap, and a block below holds
    // 50 intervals. At 20 Hz a quarter of a second would be 5, raised to 8.
    out.rate_hz = 1.0 / period;
    for (size_t k = 0; k < d.size(); ++k)
        if (d[k] > 2.0 * period) out.gaps.push_back({log.time[k], d[k]});
    // The rate of blocks of about a quarter of a second (at least 8
    // samples), gaps left out; neighbouring blocks off by more than 10 %
    // make one stretch.
    const size_t block = std::max<size_t>(8, static_cast<size_t>(std::lround(0.25 / period)));
    // Tells whether the previous block was off, so that the next one extends its stretch instead
    // of starting another.
    bool open = false;
    for (size_t b = 0; b < d.size(); b += block) {
        // Interval k runs from sample k to k + 1, so intervals b to e - 1 span samples b to e, and
        // e is at most the last sample's index.
        const size_t e = std::min(d.size(), b + block);
        double sum = 0.0;
        size_t count = 0;
        for (size_t k = b; k < e; ++k)
            if (d[k] <= 2.0 * period) {
                sum += d[k];
                ++count;
            }
        // A block made of gaps alone has no rate of its own and is given the log's, so it never
        // counts as off.
        const double rate = count > 0 && sum > 0.0 ? static_cast<double>(count) / sum : out.rate_hz;
        // Fewer than four intervals are too few to judge. At 200 Hz, intervals of 5.6 ms mean
        // 178.6 Hz, 10.7 % low, which is reported.
        const bool off = count >= 4 && std::fabs(rate / out.rate_hz - 1.0) > 0.10;
        if (off && open) {
            LogTimeline::RateChange &c = out.rate_changes.back();
            const double span = c.to_s - c.from_s, add = log.time[e] - log.time[b];
            // Weighted by time: 0.3 s at 170 Hz joined by 0.3 s at 150 Hz gives 160 Hz.
            c.rate_hz = (c.rate_hz * span + rate * add) / (span + add);
            c.to_s = log.time[e];
        } else if (off) {
            out.rate_changes.push_back({log.time[b], log.time[e], rate});
        }
        open = off;
    }
    return out;
}

// The limit applies to gaps and rate changes separately, each with its own closing line for the
// rest.
std::vector<std::string> describe_timeline(const LogTimeline &t, size_t max_each) {
    std::vector<std::string> out;
    char buf[160];
    for (size_t k = 0; k < t.gaps.size() && k < max_each; ++k) {
        std::snprintf(buf, sizeof buf, "gap of %.1f ms at %.3f s", t.gaps[k].length_s * 1e3, t.gaps[k].at_s);
        out.emplace_back(buf);
    }
    if (t.gaps.size() > max_each) out.push_back("and " + std::to_string(t.gaps.size() - max_each) + " more gaps");
    for (size_t k = 0; k < t.rate_changes.size() && k < max_each; ++k) {
        const auto &c = t.rate_changes[k];
        std::snprintf(buf, sizeof buf, "rate %.1f Hz from %.3f s to %.3f s (the log's rate is %.1f Hz)", c.rate_hz,
                      c.from_s, c.to_s, t.rate_hz);
        out.emplace_back(buf);
    }
    if (t.rate_changes.size() > max_each)
        out.push_back("and " + std::to_string(t.rate_changes.size() - max_each) + " more rate changes");
    return out;
}

void select_span(RateLog &log, double start_s, double duration_s) {
    if (!(start_s >= 0.0)) throw std::runtime_error("--start must be 0 or more seconds");
    // A duration of zero or less means up to the end of the log.
    const double end = duration_s > 0.0 ? start_s + duration_s : INFINITY;
    const double last = log.time.empty() ? 0.0 : log.time.back();
    size_t b = 0;
    while (b < log.time.size() && log.time[b] < start_s - 1e-9) ++b;
    // Both ends are inclusive, and the 1e-9 s of slack keeps a boundary sample that rounding has
    // put just outside.
    size_t e = b;
    while (e < log.time.size() && log.time[e] <= end + 1e-9) ++e;
    // This check comes before any change, so the log is intact if it throws.
    if (e < b + 2) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "--start %.3f s leaves fewer than two samples of the %.3f s log", start_s, last);
        throw std::runtime_error(buf);
    }
    std::vector<double> time(log.time.begin() + static_cast<long>(b), log.time.begin() + static_cast<long>(e));
    std::vector<std::array<double, 3>> rate(log.rate.begin() + static_cast<long>(b),
                                            log.rate.begin() + static_cast<long>(e));
    if (b < e) {
        // Zero is the first kept sample, not start_s itself. The origin moves by the same amount,
        // so origin plus time still gives the recorded stamp: origin 100 s and a first kept sample
        // at 2.005 s give 102.005 s.
        const double t0 = log.time[b];
        for (double &t : time) t -= t0;
        log.time_origin_s += t0;
    }
    log.time = std::move(time);
    log.rate = std::move(rate);
}

void apply_log_readout(const RateLog &log, Scenario &s) {
    // A line time already present wins, including one apply_frame_timing has set. Otherwise 10.8
    // ms over 1080 lines gives 0.01 ms a line.
    if (s.line_time_ms > 1e-6 || !(log.frame_readout_ms > 0.0)) return;
    s.line_time_ms = log.frame_readout_ms / static_cast<double>(s.vin_height);
}

}  // namespace eis_sim
