/*
 * Turns the text of a gyro log into a RateLog with times in seconds from the first sample and
 * rates in rad/s. The first row that splits into four numbers fixes the delimiter and the field
 * count, and what precedes it may supply a header. Header names or the caller's options then
 * choose the four columns and, where they can, the units. The sample rows are read and checked
 * next, still in the log's own units. A time unit nobody named is worked out from those values, so
 * scaling has to come last.
 */
#include "text_log.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "log_text.h"

namespace eis_sim {

namespace {

constexpr char kWhitespace = ' ';
// Tried in this order on the same row, and the first that yields four numbers wins. White space
// comes last because rows split by another delimiter often have spaces after it: "1, 2, 3, 4"
// should split at the commas.
constexpr char kDelimiters[] = {'\t', ';', ',', kWhitespace};

// Removes one matching pair of quotes and the white space just inside it. The size test keeps a
// lone quote character from counting as both ends of a pair.
std::string unquote(const std::string &s) {
    if (s.size() >= 2 && ((s.front() == '"' && s.back() == '"') || (s.front() == '\'' && s.back() == '\'')))
        return trim(s.substr(1, s.size() - 2));
    return s;
}

// Fields of a trimmed line.  One delimiter after the last value is what many
// writers emit and carries no field.
std::vector<std::string> split(const std::string &line, char delim) {
    std::vector<std::string> out;
    // Runs of any white space, tabs included, act as one separator here, so this branch yields no
    // empty fields.
    if (delim == kWhitespace) {
        size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            const size_t b = i;
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) ++i;
            if (i > b) out.push_back(unquote(line.substr(b, i - b)));
        }
        return out;
    }
    // Empty fields inside the line are kept so that later columns hold their index: "1,,3" gives
    // "1", "" and "3". A single final delimiter is dropped, so "1,2,3,4," has four fields while
    // "1,2,," still has an empty third one.
    std::string body = line;
    if (!body.empty() && body.back() == delim) body.pop_back();
    size_t b = 0;
    for (;;) {
        const size_t e = body.find(delim, b);
        out.push_back(unquote(trim(body.substr(b, e == std::string::npos ? std::string::npos : e - b))));
        if (e == std::string::npos) break;
        b = e + 1;
    }
    return out;
}

// Serves two tests: four or more numbers mark the first sample row, and zero marks a possible
// header or a trailing row without data. The parsed values themselves are discarded.
int count_numbers(const std::vector<std::string> &f) {
    int n = 0;
    double v = 0.0;
    for (const std::string &s : f) n += parse_number(s, v) ? 1 : 0;
    return n;
}

const char *delimiter_name(char d) {
    switch (d) {
        case '\t': return "tab";
        case ';': return "semicolon";
        case ',': return "comma";
        default: return "spaces";
    }
}

// A header name split into its name (lower case) and the unit written after
// it in brackets or parentheses.
struct ColumnName {
    std::string raw;   // as written
    std::string name;  // lower case, unit removed
    std::string unit;  // lower case, "" when none
};

// "Gyro_X [rad/s]" gives the name "gyro_x" and the unit "rad/s", with raw left as written. A
// closing bracket without an opening one is left in the name and gives no unit.
ColumnName parse_column_name(const std::string &field) {
    ColumnName c;
    c.raw = field;
    std::string s = lower(trim(field));
    if (!s.empty() && s.back() == ']') {
        const size_t open = s.rfind('[');
        // "gyroadc[0]" is a name with an index, not a unit.
        const std::string inner = open == std::string::npos ? "" : s.substr(open + 1, s.size() - open - 2);
        const bool index = !inner.empty() && std::all_of(inner.begin(), inner.end(), [](char ch) {
            return std::isdigit(static_cast<unsigned char>(ch));
        });
        if (open != std::string::npos && !index) {
            c.unit = trim(inner);
            s = trim(s.substr(0, open));
        }
    } else if (!s.empty() && s.back() == ')') {
        const size_t open = s.rfind('(');
        if (open != std::string::npos) {
            // The length leaves out both brackets: in "time (us)" the size is 9 and open is 5, so
            // 9 - 5 - 2 = 2 characters, "us".
            c.unit = trim(s.substr(open + 1, s.size() - open - 2));
            s = trim(s.substr(0, open));
        }
    }
    c.name = s;
    return c;
}

// Expects a name from parse_column_name, lower case and without its unit. The whole name must
// match, so "uptime" is not taken for a time column.
bool is_time_name(const std::string &n) {
    static const char *names[] = {
        "t",      "time",         "timestamp",    "seconds_elapsed", "ts",          "sec",    "seconds",
        "time_s", "time_ms",      "time_us",      "time_ns",         "t_s",         "t_ms",   "t_us",
        "t_ns",   "timestamp_ns", "timestamp_us", "timestamp_ms",    "timestamp_s", "elapsed"};
    return std::find_if(std::begin(names), std::end(names), [&](const char *x) { return n == x; }) != std::end(names);
}

// 2: a name that says gyro rate about this axis; 1: the bare axis letter
// (phone apps write "x,y,z"); 0: neither.
int axis_match(const std::string &n, int axis) {
    // axis is 0, 1 or 2 for x, y and z. The letter serves most spellings and the digit serves the
    // indexed ones, so axis 1 matches both "gyro_y" and "gyroadc[1]".
    const std::string a(1, static_cast<char>('x' + axis));
    const std::string i = std::to_string(axis);
    const std::string strong[] = {"g" + a,
                                  "gyro_" + a,
                                  "gyro" + a,
                                  "gyr_" + a,
                                  "w" + a,
                                  "w_" + a,
                                  "omega_" + a,
                                  "w_rs_s_" + a,
                                  "gyroadc[" + i + "]",
                                  "gyro[" + i + "]",
                                  "rotationrate" + a,
                                  "rotation_rate_" + a,
                                  "rate_" + a,
                                  "angular_velocity_" + a};
    for (const std::string &s : strong)
        if (n == s) return 2;
    return n == a ? 1 : 0;
}

// The bracketed unit goes first, and the ending of the name is consulted if that unit is absent or
// unknown. A null result leaves the choice to the values of the column.
const char *unit_of_time_header(const ColumnName &c) {
    const std::string &u = c.unit;
    if (u == "ns") return "ns";
    if (u == "us" || u == "\xC2\xB5s" || u == "\xCE\xBCs") return "us";
    if (u == "ms") return "ms";
    if (u == "s" || u == "sec") return "s";
    const std::string &n = c.name;
    auto ends = [&](const char *suffix) {
        const std::string x(suffix);
        // The name must be longer than the suffix, so a bare "_s" does not count. "time_ns" does
        // not end in "_s" either, so testing seconds first takes nothing from the other units.
        return n.size() > x.size() && n.compare(n.size() - x.size(), x.size(), x) == 0;
    };
    if (n == "seconds_elapsed" || n == "seconds" || n == "sec" || ends("_s")) return "s";
    if (ends("_ns")) return "ns";
    if (ends("_us")) return "us";
    if (ends("_ms")) return "ms";
    return nullptr;
}

// Looks for parts of the unit text rather than whole units, since writers spell them differently:
// "rad/s" and "rad s^-1" both contain "rad". A null result lets the caller try the next rate
// column and finally fall back to rad/s.
const char *unit_of_rate_header(const ColumnName &c) {
    const std::string &u = c.unit;
    if (u.find("deg") != std::string::npos || u.find("dps") != std::string::npos ||
        u.find("\xC2\xB0") != std::string::npos)
        return "deg/s";
    if (u.find("rad") != std::string::npos) return "rad/s";
    if (c.name.find("dps") != std::string::npos || c.name.find("_deg") != std::string::npos) return "deg/s";
    // A blackbox decoder writes gyroADC in deg/s unless told otherwise.
    if (c.name.rfind("gyroadc[", 0) == 0) return "deg/s";
    return nullptr;
}

// Seconds per tick of the unit. The exception also makes this the validity check for a unit given
// in the options.
double time_unit_scale(const std::string &u) {
    if (u == "s") return 1.0;
    if (u == "ms") return 1e-3;
    if (u == "us") return 1e-6;
    if (u == "ns") return 1e-9;
    throw std::invalid_argument("--time-unit must be s, ms, us or ns, not '" + u + "'");
}

// The unit of a time column from its values: stamps since 1970 by their
// size, other clocks by the median spacing of the samples.
std::string detect_unit(const std::vector<long double> &raw, std::string &how, double centre_hz) {
    const long double first = std::fabs(raw.front());
    static const struct {
        const char *unit;
        long double scale;
        const char *digits;
    } units[] = {{"s", 1.0L, "10"}, {"ms", 1e3L, "13"}, {"us", 1e6L, "16"}, {"ns", 1e9L, "19"}};
    // 2000-01-01 to 2100-01-01 in seconds.
    const long double lo = 946684800.0L, hi = 4102444800.0L;
    // 1700000000000 is too large for the seconds range but lies between 946684800000 and
    // 4102444800000, so it is in ms. The ranges cannot overlap, because each spans a factor of
    // about 4.3 and the units are 1000 apart.
    for (const auto &u : units)
        if (first >= lo * u.scale && first < hi * u.scale) {
            how = std::string("from its ") + u.digits + "-digit stamps since 1970";
            return u.unit;
        }
    std::vector<long double> d;
    for (size_t k = 1; k < raw.size(); ++k) d.push_back(raw[k] - raw[k - 1]);
    // A median is not pulled away by a few long gaps in the recording. With an even number of
    // differences this takes the upper of the two middle ones. There must be at least one
    // difference, so raw needs two stamps or more.
    std::nth_element(d.begin(), d.begin() + static_cast<long>(d.size() / 2), d.end());
    const double spacing = static_cast<double>(d[d.size() / 2]);
    // The unit that puts the rate nearest the centre: every unit then
    // covers a factor of 30 either side of it.
    std::string best = "s";
    double best_dist = 1e300;
    for (const auto &u : units) {
        // Ticks per second over ticks per sample gives samples per second. With a spacing of 5 and
        // a centre of 500 Hz, s means 0.2 Hz, ms 200 Hz and us 200000 Hz. Their log distances are
        // about 3.4, 0.4 and 2.6, so ms wins. The logarithm needs a positive spacing, which
        // increasing stamps provide.
        const double rate = static_cast<double>(u.scale) / spacing;
        const double dist = std::fabs(std::log10(rate / centre_hz));
        if (dist < best_dist) {
            best_dist = dist;
            best = u.unit;
        }
    }
    how = "from the sample spacing";
    return best;
}

// A sample as read, before any scaling: time and rates are still in the log's own units. The line
// number is kept so that a later error can point back to this row.
struct Row {
    int line = 0;
    long double time = 0.0L;
    std::array<double, 3> rate{};
};

}  // namespace

std::vector<std::string> split_log_fields(const std::string &line, char delim) { return split(line, delim); }

// Expects at least two increasing stamps, since the spacing is the fallback when the first stamp
// does not look like a date. parse_text_log checks both conditions before it uses the same
// detection.
std::string detect_time_unit(const std::vector<long double> &raw, std::string &how, double centre_hz) {
    return detect_unit(raw, how, centre_hz);
}

RateLog parse_text_log(const std::string &text, const std::string &source, const TextLogOptions &options) {
    if (!options.gyro_unit.empty() && options.gyro_unit != "rad/s" && options.gyro_unit != "deg/s")
        throw std::invalid_argument("--gyro-unit must be rad/s or deg/s, not '" + options.gyro_unit + "'");
    // Called for its exception alone, so a bad unit is reported before the log is examined.
    if (!options.time_unit.empty()) time_unit_scale(options.time_unit);

    const std::vector<std::string> lines = lines_of(text);
    auto line_no = [](size_t i) { return static_cast<int>(i) + 1; };

    // The first sample row decides the delimiter.
    size_t first = lines.size();
    char delim = ',';
    for (size_t i = 0; i < lines.size() && first == lines.size(); ++i) {
        const std::string l = trim(lines[i]);
        if (l.empty() || l[0] == '#') continue;
        for (char d : kDelimiters) {
            const std::vector<std::string> f = split(l, d);
            if (f.size() >= 4 && count_numbers(f) >= 4) {
                first = i;
                delim = d;
                break;
            }
        }
    }
    if (first == lines.size())
        throw LogParseError(source, std::max(1, static_cast<int>(lines.size())),
                            "no sample row: no line holds four numbers (time and three rates)");
    const size_t data_fields = split(trim(lines[first]), delim).size();

    // The header: the one line before the first sample that is not a
    // comment, or else the last comment line that splits into as many
    // fields as the samples ("#timestamp [ns],w_RS_S_x [rad s^-1],...").
    int header_line = 0;
    std::vector<std::string> header;
    for (size_t i = 0; i < first; ++i) {
        const std::string l = trim(lines[i]);
        if (l.empty() || l[0] == '#') continue;
        // One plain line is allowed before the samples. A second one is refused, because nothing
        // tells which of the two names the columns.
        if (header_line != 0)
            throw LogParseError(
                source, line_no(i),
                "neither a sample nor the header (the header is line " + std::to_string(header_line) + ")");
        header_line = line_no(i);
        header = split(l, delim);
    }
    if (header_line == 0)
        for (size_t i = first; i-- > 0;) {
            const std::string l = trim(lines[i]);
            if (l.empty()) continue;
            const std::vector<std::string> f = split(trim(l.substr(1)), delim);
            if (f.size() == data_fields && count_numbers(f) == 0) {
                header_line = line_no(i);
                header = f;
            }
            break;
        }
    // Stays empty when there is no header. A plain header line is not held to the sample's field
    // count, so names can be shorter or longer than a row, and later lookups compare the index
    // with names.size() first.
    std::vector<ColumnName> names;
    names.reserve(header.size());
    for (const std::string &h : header) names.push_back(parse_column_name(h));

    RateLog log;
    log.format = "text";
    std::string column_note;
    int col[4] = {0, 1, 2, 3};  // time, x, y, z (0-based)
    if (!options.columns.empty()) {
        std::vector<std::string> items = split(options.columns, ',');
        if (items.size() != 4)
            throw std::invalid_argument("--columns needs four columns (time, x, y, z), not '" + options.columns + "'");
        for (int k = 0; k < 4; ++k) {
            const std::string &it = items[static_cast<size_t>(k)];
            const bool number = !it.empty() && std::all_of(it.begin(), it.end(), [](char ch) {
                return std::isdigit(static_cast<unsigned char>(ch));
            });
            // An item made of digits is a 1-based position, so "3" becomes index 2. It is checked
            // against the width of the first sample and needs no header.
            if (number) {
                // Digits only: strtol cannot fail, and a number too large
                // saturates and is refused by the range check.
                const long n = std::strtol(it.c_str(), nullptr, 10);
                if (n < 1 || static_cast<size_t>(n) > data_fields)
                    throw std::invalid_argument("--columns: column " + it + " is not in the log's " +
                                                std::to_string(data_fields) + " columns");
                col[k] = static_cast<int>(n) - 1;
                continue;
            }
            if (names.empty())
                throw std::invalid_argument("--columns names '" + it + "' but the log has no header row");
            // The item can match the full header text, ignoring case, or the name alone if the
            // item carries no unit. "time" therefore finds "Time [ns]", while "time [us]" does
            // not. The first match from the left is taken.
            const ColumnName want = parse_column_name(it);
            int found = -1;
            for (size_t c = 0; c < names.size() && found < 0; ++c)
                if (lower(names[c].raw) == lower(it) || (names[c].name == want.name && want.unit.empty()))
                    found = static_cast<int>(c);
            if (found < 0) throw std::invalid_argument("--columns: the header has no column '" + it + "'");
            col[k] = found;
        }
        column_note = "given";
    } else if (!names.empty()) {
        int t = -1, axis[3] = {-1, -1, -1}, strength[3] = {0, 0, 0};
        for (size_t c = 0; c < names.size(); ++c) {
            if (t < 0 && is_time_name(names[c].name)) {
                t = static_cast<int>(c);
                continue;
            }
            for (int a = 0; a < 3; ++a) {
                const int m = axis_match(names[c].name, a);
                // The strict comparison keeps the leftmost of equally good names and lets a better
                // one replace it. In "time,x,y,z,gyro_x,gyro_y,gyro_z" the bare letters are taken
                // first, then give way to the three gyro columns.
                if (m > strength[a]) {
                    strength[a] = m;
                    axis[a] = static_cast<int>(c);
                }
            }
        }
        const int axes = (axis[0] >= 0) + (axis[1] >= 0) + (axis[2] >= 0);
        // Names are used if they settle all four columns. With no axis recognised, col keeps its
        // defaults 0 to 3. Anything in between is refused, because filling the gaps by position
        // could pair a rate with the wrong axis.
        if (t >= 0 && axes == 3) {
            col[0] = t;
            for (int a = 0; a < 3; ++a) col[a + 1] = axis[a];
            column_note = "by header name";
        } else if (axes == 0) {
            // Names of no known rate ("t,a,b,c"): time and rates in order.
            column_note = "by position (no rate column known by name)";
        } else {
            static const char *role[] = {"time", "x rate", "y rate", "z rate"};
            const int found[4] = {t, axis[0], axis[1], axis[2]};
            std::string missing;
            for (int k = 0; k < 4; ++k)
                if (found[k] < 0) missing += std::string(missing.empty() ? "" : ", ") + role[k];
            throw LogParseError(source, header_line,
                                "the header names no column for the " + missing + " (choose them with --columns)");
        }
    } else {
        column_note = "by position (no header)";
    }
    if (data_fields < 4)
        throw LogParseError(source, line_no(first), "expected at least 4 fields, found " + std::to_string(data_fields));
    // Rows are measured against the highest column in use, not the width of the first sample. With
    // columns 1, 5, 6 and 7 chosen, a row of seven fields is accepted even if the first had ten.
    const size_t needed = static_cast<size_t>(*std::max_element(col, col + 4)) + 1;
    auto column_label = [&](int k) {
        const int c = col[k];
        std::string s = static_cast<size_t>(c) < names.size() ? "'" + names[static_cast<size_t>(c)].raw + "' " : "";
        return s + "(column " + std::to_string(c + 1) + ")";
    };

    // Units.
    std::string tunit = options.time_unit, tunit_how = "given";
    // The header's unit applies even when the columns came from the options, since col indexes the
    // same header.
    if (tunit.empty() && static_cast<size_t>(col[0]) < names.size()) {
        if (const char *u = unit_of_time_header(names[static_cast<size_t>(col[0])])) {
            tunit = u;
            tunit_how = "from the header";
        }
    }
    std::string gunit = options.gyro_unit, gunit_how = "given";
    if (gunit.empty() && !names.empty()) {
        // The first of the x, y and z columns that reveals a unit decides for all three.
        for (int a = 1; a < 4 && gunit.empty(); ++a)
            if (static_cast<size_t>(col[a]) < names.size())
                if (const char *u = unit_of_rate_header(names[static_cast<size_t>(col[a])])) {
                    gunit = u;
                    gunit_how = "from the header";
                }
    }
    if (gunit.empty()) {
        gunit = "rad/s";
        gunit_how = "assumed";
    }

    // Sample rows, then rows without any number at the end.
    std::vector<Row> rows;
    // Lines without a number wait here, because they are acceptable only at the end of the log.
    // Once a later row holds a number, the first of them is reported as the error.
    std::vector<int> junk;
    for (size_t i = first; i < lines.size(); ++i) {
        const int ln = line_no(i);
        const std::string l = trim(lines[i]);
        if (l.empty() || l[0] == '#') continue;
        const std::vector<std::string> f = split(l, delim);
        if (count_numbers(f) == 0) {
            junk.push_back(ln);
            continue;
        }
        if (!junk.empty())
            throw LogParseError(source, junk.front(),
                                "not a sample row (no number), and samples follow at line " + std::to_string(ln));
        if (f.size() < needed)
            throw LogParseError(
                source, ln, "expected " + std::to_string(data_fields) + " fields, found " + std::to_string(f.size()));
        Row r;
        r.line = ln;
        double v[4];
        for (int k = 0; k < 4; ++k) {
            const std::string &s = f[static_cast<size_t>(col[k])];
            if (!parse_number(s, v[k]))
                throw LogParseError(source, ln, "not a number in " + column_label(k) + ": '" + s + "'");
        }
        // The time again in long double: 19-digit stamps keep their last
        // digit (a double keeps about 16).
        r.time = std::strtold(f[static_cast<size_t>(col[0])].c_str(), nullptr);
        // Equal stamps are refused as well as falling ones, and the negated form also catches a
        // NaN. Unit detection relies on this for a positive spacing.
        if (!rows.empty() && !(r.time > rows.back().time))
            throw LogParseError(source, ln,
                                "time does not increase: '" + f[static_cast<size_t>(col[0])] + "' after line " +
                                    std::to_string(rows.back().line));
        r.rate = {v[1], v[2], v[3]};
        rows.push_back(r);
    }
    if (rows.size() < 2)
        throw LogParseError(source, std::max(1, static_cast<int>(lines.size())), "fewer than two samples");
    if (!junk.empty()) {
        std::string which = junk.size() == 1
                                ? "line " + std::to_string(junk.front())
                                : "lines " + std::to_string(junk.front()) + "-" + std::to_string(junk.back());
        log.warnings.push_back(source + ": skipped " + std::to_string(junk.size()) + " trailing row" +
                               (junk.size() == 1 ? "" : "s") + " without a sample (" + which + ")");
    }

    // This has to wait until the rows are read, because the detection works on their values.
    if (tunit.empty()) {
        std::vector<long double> raw;
        raw.reserve(rows.size());
        for (const Row &r : rows) raw.push_back(r.time);
        // 500 Hz: every unit covers 16 Hz to 16 kHz, where gyro logs are.
        tunit = detect_unit(raw, tunit_how, 500.0);
    }
    const long double tscale = time_unit_scale(tunit);
    const double gscale = gunit == "deg/s" ? M_PI / 180.0 : 1.0;
    log.time_origin_s = static_cast<double>(rows.front().time * tscale);
    for (const Row &r : rows) {
        // Subtracting first keeps the precision. Stamps of 1700000000000000000 and
        // 1700000000005000000 ns differ by 5000000, which scales to 0.005 s. As seconds since 1970
        // in a double, neighbouring values would be about 0.24 microseconds apart.
        log.time.push_back(static_cast<double>((r.time - rows.front().time) * tscale));
        log.rate.push_back({r.rate[0] * gscale, r.rate[1] * gscale, r.rate[2] * gscale});
    }
    log.time_unit = tunit;
    log.time_unit_source = tunit_how;
    log.gyro_unit = gunit;
    log.gyro_unit_source = gunit_how;
    log.columns = "time " + column_label(0) + ", x " + column_label(1) + ", y " + column_label(2) + ", z " +
                  column_label(3) + ", " + column_note + ", " + delimiter_name(delim) + "-separated" +
                  (header_line ? ", header line " + std::to_string(header_line) : ", no header");

    // A unit that was given or read from the header is not questioned. With the assumed unit
    // gscale is 1, so the peak is the largest value as written in the log. The result is a warning
    // and the samples stay unchanged.
    if (gunit_how == "assumed") {
        double peak = 0.0;
        for (const auto &r : log.rate)
            for (double x : r) peak = std::max(peak, std::fabs(x));
        // 2000 deg/s, the top of a camera gyro's range, is 34.9 rad/s.
        if (peak > 35.0)
            log.warnings.push_back(source + ": rates reach " + std::to_string(peak) +
                                   " rad/s, more than a gyro measures; if the log is in deg/s, pass --gyro-unit deg/s");
    }
    return log;
}

}  // namespace eis_sim
