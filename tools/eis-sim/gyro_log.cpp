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

std::vector<std::string> split_fields(const std::string &line) {
    std::vector<std::string> out;
    std::string cur;
    std::istringstream in(line);
    while (std::getline(in, cur, ',')) out.push_back(trim(cur));
    if (!line.empty() && line.back() == ',') out.push_back("");
    return out;
}

bool parse_number(const std::string &s, double &out) {
    if (s.empty()) return false;
    errno = 0;
    char *end = nullptr;
    out = std::strtod(s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size() && std::isfinite(out);
}

std::vector<std::string> lines_of(const std::string &text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

void check_time(const RateLog &log, double t, const std::string &source, int line) {
    if (!log.time.empty() && !(t > log.time.back())) throw LogParseError(source, line, "time does not increase");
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
    const std::string first = trim(lines[0]);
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
        if (f[0] == "t") {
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
        if (f.size() != 2) throw LogParseError(source, ln, "header row must have two fields");
        log.header[f[0]] = f[1];
        if (f[0] == "tscale" || f[0] == "gscale") {
            double v = 0.0;
            if (!parse_number(f[1], v) || !(v > 0.0))
                throw LogParseError(source, ln, f[0] + " must be a positive number");
            (f[0] == "tscale" ? tscale : gscale) = v;
        } else if (f[0] == "orientation") {
            try {
                apply_orientation(f[1], {0, 0, 0});
            } catch (const std::invalid_argument &e) {
                throw LogParseError(source, ln, e.what());
            }
            orientation = f[1];
        }
    }
    if (columns == 0) throw LogParseError(source, static_cast<int>(lines.size()), "no column row starting with t");
    if (!orientation_override.empty()) {
        apply_orientation(orientation_override, {0, 0, 0});
        orientation = orientation_override;
    }
    for (; i < lines.size(); ++i) {
        const int ln = static_cast<int>(i) + 1;
        const std::string line = trim(lines[i]);
        if (line.empty()) continue;
        std::vector<std::string> f = split_fields(line);
        if (static_cast<int>(f.size()) != columns)
            throw LogParseError(source, ln,
                                "expected " + std::to_string(columns) + " fields, found " + std::to_string(f.size()));
        double v[4];
        for (int k = 0; k < 4; ++k)
            if (!parse_number(f[static_cast<size_t>(k)], v[k]))
                throw LogParseError(source, ln, "not a number: '" + f[static_cast<size_t>(k)] + "'");
        for (int k = 4; k < columns; ++k) {
            double unused = 0.0;
            if (!parse_number(f[static_cast<size_t>(k)], unused))
                throw LogParseError(source, ln, "not a number: '" + f[static_cast<size_t>(k)] + "'");
        }
        const double t = v[0] * tscale;
        check_time(log, t, source, ln);
        log.time.push_back(t);
        log.rate.push_back(apply_orientation(orientation, {v[1] * gscale, v[2] * gscale, v[3] * gscale}));
    }
    if (log.time.size() < 2) throw LogParseError(source, static_cast<int>(lines.size()), "fewer than two samples");
    return log;
}

RateLog parse_rate_csv(const std::string &text, const std::string &source) {
    const std::vector<std::string> lines = lines_of(text);
    RateLog log;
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
        check_time(log, v[0], source, ln);
        log.time.push_back(v[0]);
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
