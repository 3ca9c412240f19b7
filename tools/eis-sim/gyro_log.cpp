#include "gyro_log.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace eis_sim {

namespace {

std::string trim(const std::string &s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

// Fields of a trimmed line.  One comma after the last value is what many
// writers emit and carries no field; a second one is an empty field.
std::vector<std::string> split_fields(std::string line) {
    if (!line.empty() && line.back() == ',') line.pop_back();
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(line);
    while (std::getline(in, cur, ',')) out.push_back(trim(cur));
    if (!line.empty() && line.back() == ',') out.push_back("");
    return out;
}

std::string lower(std::string s) {
    for (char &c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Sample times: the first one becomes the origin, every time is kept as its
// distance from it, taken before scaling so that absolute stamps of 16 digits
// lose nothing.
class TimeAxis {
public:
    TimeAxis(RateLog &log, double scale) : log_(log), scale_(scale) {}
    void add(double raw, const std::string &source, int line) {
        if (log_.time.empty()) {
            origin_ = raw;
            log_.time_origin_s = raw * scale_;
        }
        const double t = (raw - origin_) * scale_;
        if (!log_.time.empty() && !(t > log_.time.back())) throw LogParseError(source, line, "time does not increase");
        log_.time.push_back(t);
    }

private:
    RateLog &log_;
    double scale_;
    double origin_ = 0.0;
};

bool parse_number(const std::string &s, double &out) {
    if (s.empty()) return false;
    errno = 0;
    char *end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size() && std::isfinite(out);
}

std::vector<std::string> lines_of(std::string text) {
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

LogParseError::LogParseError(const std::string &source, int line, const std::string &message)
    : std::runtime_error(source + ":" + std::to_string(line) + ": " + message), line_(line) {}

std::array<double, 3> apply_orientation(const std::string &o, const std::array<double, 3> &v) {
    if (o.size() != 3) throw std::invalid_argument("orientation must have three letters: '" + o + "'");
    std::array<double, 3> out{};
    bool used[3] = {false, false, false};
    for (int i = 0; i < 3; ++i) {
        const char c = o[static_cast<size_t>(i)];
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
    double tscale = 0.001, gscale = 1.0;
    std::string orientation = "XYZ";
    int columns = 0;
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
        for (size_t k = 2; k < f.size(); ++k) value += "," + f[k];
        log.header[name] = value;
        if (name == "tscale" || name == "gscale" || name == "frame_readout_time") {
            double v = 0.0;
            if (!parse_number(value, v) || !(v > 0.0))
                throw LogParseError(source, ln, name + " must be a positive number");
            (name == "tscale" ? tscale : name == "gscale" ? gscale : log.frame_readout_ms) = v;
        } else if (name == "orientation") {
            try {
                apply_orientation(value, {0, 0, 0});
            } catch (const std::invalid_argument &e) {
                throw LogParseError(source, ln, e.what());
            }
            orientation = value;
        }
    }
    if (columns == 0) throw LogParseError(source, static_cast<int>(lines.size()), "no column row starting with t");
    if (!orientation_override.empty()) {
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
        for (size_t k = 4; k < f.size(); ++k) {
            double unused = 0.0;
            if (!parse_number(f[k], unused)) throw LogParseError(source, ln, "not a number: '" + f[k] + "'");
        }
        time.add(v[0], source, ln);
        log.rate.push_back(apply_orientation(orientation, {v[1] * gscale, v[2] * gscale, v[3] * gscale}));
    }
    if (log.time.size() < 2) throw LogParseError(source, static_cast<int>(lines.size()), "fewer than two samples");
    return log;
}

RateLog parse_rate_csv(const std::string &text, const std::string &source) {
    const std::vector<std::string> lines = lines_of(text);
    RateLog log;
    TimeAxis time(log, 1.0);
    bool seen_row = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int ln = static_cast<int>(i) + 1;
        const std::string line = trim(lines[i]);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f = split_fields(line);
        double v[4];
        bool numeric = f.size() == 4;
        for (size_t k = 0; numeric && k < 4; ++k) numeric = parse_number(f[k], v[k]);
        if (!numeric) {
            double probe = 0.0;
            // One header row of names is allowed before the first sample.
            if (!seen_row && !parse_number(f[0], probe)) {
                seen_row = true;
                continue;
            }
            if (f.size() != 4)
                throw LogParseError(source, ln, "expected 4 fields (t,gx,gy,gz), found " + std::to_string(f.size()));
            throw LogParseError(source, ln, "not a number");
        }
        seen_row = true;
        time.add(v[0], source, ln);
        log.rate.push_back({v[1], v[2], v[3]});
    }
    // An empty file has no last line; the error then points at line 1.
    if (log.time.size() < 2)
        throw LogParseError(source, std::max(1, static_cast<int>(lines.size())), "fewer than two samples");
    return log;
}

RateLog load_rate_log(const std::string &path, const std::string &orientation_override) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    const bool gcsv = path.size() >= 5 && path.compare(path.size() - 5, 5, ".gcsv") == 0;
    if (gcsv) return parse_gcsv(ss.str(), path, orientation_override);
    RateLog log = parse_rate_csv(ss.str(), path);
    if (!orientation_override.empty())
        for (auto &r : log.rate) r = apply_orientation(orientation_override, r);
    return log;
}

void apply_log_readout(const RateLog &log, Scenario &s) {
    if (s.line_time_ms > 1e-6 || !(log.frame_readout_ms > 0.0)) return;
    s.line_time_ms = log.frame_readout_ms / (static_cast<double>(s.vin_height) * s.bin_y);
}

ReplayMotion::ReplayMotion(const RateLog &log, const int axis_sign[3]) {
    // Trapezoidal integration: the attitude at every log time.  Axis x is
    // roll, y pitch, z yaw; the signs map the sensor back onto the attitude.
    Angles a;
    const double t0 = log.time.empty() ? 0.0 : log.time.front();
    for (size_t i = 0; i < log.time.size(); ++i) {
        if (i > 0) {
            const double dt = log.time[i] - log.time[i - 1];
            const auto &r0 = log.rate[i - 1];
            const auto &r1 = log.rate[i];
            a.roll += axis_sign[0] * 0.5 * (r0[0] + r1[0]) * dt;
            a.pitch += axis_sign[1] * 0.5 * (r0[1] + r1[1]) * dt;
            a.yaw += axis_sign[2] * 0.5 * (r0[2] + r1[2]) * dt;
        }
        time_.push_back(log.time[i] - t0);
        angle_.push_back(a);
    }
}

Angles ReplayMotion::at(double t) const {
    if (time_.empty()) return {};
    if (t <= time_.front()) return angle_.front();
    if (t >= time_.back()) return angle_.back();
    const size_t k = static_cast<size_t>(std::upper_bound(time_.begin(), time_.end(), t) - time_.begin());
    const double u = (t - time_[k - 1]) / (time_[k] - time_[k - 1]);
    const Angles &a = angle_[k - 1], &b = angle_[k];
    return {a.yaw + (b.yaw - a.yaw) * u, a.pitch + (b.pitch - a.pitch) * u, a.roll + (b.roll - a.roll) * u};
}

}  // namespace eis_sim
