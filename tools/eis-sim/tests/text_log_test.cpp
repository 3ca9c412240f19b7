// Plain-text gyro exports as real writers produce them, one small fixture
// per dialect: accepted with the right columns, units and first sample, and
// every malformed line refused with its line and why.  Then the timeline of
// a log (gaps, rate changes) and the part of a log a run replays.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "gyro_log.h"
#include "text_log.h"

namespace eis_sim {
namespace {

constexpr double kDeg = M_PI / 180.0;

TEST(TextLog, ReadsTheDialectsOfRealWriters) {
    struct Case {
        const char *name;
        std::string text;
        TextLogOptions options;
        size_t samples;
        double last_time;                  // seconds from the first sample
        std::array<double, 3> first_rate;  // rad/s on x, y, z
        const char *time_unit;
        const char *gyro_unit;
        size_t warnings;
    };
    const Case cases[] = {
        // Phone sensor app: 19-digit ns stamps since 1970 and seconds beside
        // them, axes stored z, y, x.
        {"phone_app_ns_zyx",
         "time,seconds_elapsed,z,y,x\n"
         "1703419200123456789,0.0,0.3,0.2,0.1\n"
         "1703419200141975307,0.018518,0,0,0\n"
         "1703419200160493825,0.037037,0,0,0\n",
         {},
         3,
         0.037037036,
         {0.1, 0.2, 0.3},
         "ns",
         "rad/s",
         0},
        // Lab app: quoted names, E-notation.
        {"quoted_header_e_notation",
         "\"t\",\"x\",\"y\",\"z\"\n1.0E-2,1.5E-1,-2E-3,0\n2.0E-2,0,0,0\n",
         {},
         2,
         0.01,
         {0.15, -0.002, 0},
         "s",
         "rad/s",
         0},
        // IMU dataset: the header is a comment, stamps re-saved by a
        // spreadsheet in E-notation, accelerometer columns after the gyro,
        // empty rows at the end.
        {"imu_dataset_ns_with_junk",
         "#timestamp [ns],w_RS_S_x [rad s^-1],w_RS_S_y [rad s^-1],w_RS_S_z [rad s^-1],a_RS_S_x [m s^-2],"
         "a_RS_S_y [m s^-2],a_RS_S_z [m s^-2]\n"
         "1.40363657975856E+018,-0.1,0.2,0.3,9.8,0,0\n"
         "1.40363657976356E+018,0,0,0,9.8,0,0\n"
         ",,,,,,\n,,,,,,\n",
         {},
         2,
         0.005,
         {-0.1, 0.2, 0.3},
         "ns",
         "rad/s",
         1},
        // Flight-controller blackbox: many columns, time in us, gyroADC in
        // deg/s, ", " between fields.
        {"blackbox_deg_s",
         "loopIteration, time (us), axisP[0], axisP[1], axisP[2], gyroADC[0], gyroADC[1], gyroADC[2], motor[0]\n"
         "0, 5000000, 1, 2, 3, 90, -45, 180, 1000\n"
         "1, 5000500, 1, 2, 3, 0, 0, 0, 1000\n",
         {},
         2,
         0.0005,
         {90 * kDeg, -45 * kDeg, 180 * kDeg},
         "us",
         "deg/s",
         0},
        // Phone gyro with frame ids: spaces, no header (the first line is a
        // sample), us from the spacing, columns after the rates ignored.
        {"spaces_no_header_us",
         "123456789 0.1 0.2 0.3 123456790 7\n123461789 0 0 0 123461790 7\n123466789 0 0 0 123466790 8\n",
         {},
         3,
         0.01,
         {0.1, 0.2, 0.3},
         "us",
         "rad/s",
         0},
        {"semicolons_ms_by_spacing",
         "t;gx;gy;gz\n1000;1;2;3\n1010;0;0;0\n1020;0;0;0\n",
         {},
         3,
         0.02,
         {1, 2, 3},
         "ms",
         "rad/s",
         0},
        {"tabs_deg_in_header",
         "time\tgx (deg/s)\tgy (deg/s)\tgz (deg/s)\n0\t180\t0\t0\n0.001\t0\t0\t0\n",
         {},
         2,
         0.001,
         {M_PI, 0, 0},
         "s",
         "deg/s",
         0},
        // Unknown names: the first four columns, in their order.
        {"unknown_names_by_position", "t,a,b,c\n0,1,2,3\n0.001,0,0,0\n", {}, 2, 0.001, {1, 2, 3}, "s", "rad/s", 0},
        // Columns and units given: by number, and by header name.
        {"columns_by_number_units_given",
         "123 9 0.1 0.2 0.3\n124 9 0 0 0\n",
         {"1,5,4,3", "ms", "deg/s"},
         2,
         0.001,
         {0.3 * kDeg, 0.2 * kDeg, 0.1 * kDeg},
         "ms",
         "deg/s",
         0},
        {"columns_by_name",
         "stamp,roll,pitch,yaw\n0,1,2,3\n0.002,0,0,0\n",
         {"stamp,yaw,pitch,roll", "", ""},
         2,
         0.002,
         {3, 2, 1},
         "s",
         "rad/s",
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RateLog log;
        ASSERT_NO_THROW(log = parse_text_log(c.text, "f.txt", c.options));
        ASSERT_EQ(log.time.size(), c.samples);
        EXPECT_EQ(log.time.front(), 0.0);
        EXPECT_NEAR(log.time.back(), c.last_time, 1e-12);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(log.rate.front()[a], c.first_rate[a], 1e-12) << a;
        EXPECT_EQ(log.time_unit, c.time_unit);
        EXPECT_EQ(log.gyro_unit, c.gyro_unit);
        EXPECT_EQ(log.warnings.size(), c.warnings);
    }
}

TEST(TextLog, NamesWhatItSkippedAndHowItReadTheUnits) {
    const RateLog log = parse_text_log(
        "#timestamp [ns],w_RS_S_x [rad s^-1],w_RS_S_y [rad s^-1],w_RS_S_z [rad s^-1]\n"
        "1403636579758555392,0,0,0\n1403636579763555392,0,0,0\n,,,\n\n,,,\n",
        "imu.csv");
    ASSERT_EQ(log.warnings.size(), 1u);
    EXPECT_EQ(log.warnings[0], "imu.csv: skipped 2 trailing rows without a sample (lines 4-6)");
    EXPECT_EQ(log.time_unit_source, "from the header");
    EXPECT_EQ(log.time_origin_s, 1403636579.758555392);

    // A clock that starts at boot: the spacing names the unit.  Rates far
    // beyond a gyro's range read as rad/s are pointed out.
    const RateLog boot = parse_text_log("5000 100 0 0\n5005 200 0 0\n5010 0 0 0\n", "boot.txt");
    EXPECT_EQ(boot.time_unit, "ms");
    EXPECT_EQ(boot.time_unit_source, "from the sample spacing");
    ASSERT_EQ(boot.warnings.size(), 1u);
    EXPECT_NE(boot.warnings[0].find("--gyro-unit deg/s"), std::string::npos) << boot.warnings[0];
}

TEST(TextLog, RefusesAMalformedLineWithItsNumberAndWhy) {
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"t,gx,gy,gz\n0,1,2,3\n0.001,1,x2,3\n", "bad.csv:3: not a number in 'gy' (column 3): 'x2'"},
        {"0 1 2 3 4 5\n1 1 2 3 4 5\n2 1 2\n", "bad.csv:3: expected 6 fields, found 3"},
        {"t,gx,gy,gz\n0,1,2,3\n5,1,2,3\n5,1,2,3\n", "bad.csv:4: time does not increase: '5' after line 3"},
        {"0,1,2,3\n-1,1,2,3\n", "bad.csv:2: time does not increase: '-1' after line 1"},
        {"0,1,2,3\n,,,\n1,1,2,3\n", "bad.csv:2: not a sample row (no number), and samples follow at line 3"},
        {"time,x,y,speed\n0,1,2,3\n1,1,2,3\n",
         "bad.csv:1: the header names no column for the z rate (choose them with --columns)"},
        {"recorded on a bench\nt,gx,gy,gz\n0,1,2,3\n1,1,2,3\n",
         "bad.csv:2: neither a sample nor the header (the header is line 1)"},
        {"t,gx,gy,gz\nfoo,bar,baz,qux\n",
         "bad.csv:2: no sample row: no line holds four numbers (time and three rates)"},
        {"t,gx,gy,gz\n0,1,2,3\n", "bad.csv:2: fewer than two samples"},
    };
    for (const Case &c : cases) {
        try {
            parse_text_log(c.text, "bad.csv");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const LogParseError &e) {
            EXPECT_STREQ(e.what(), c.message);
        }
    }
    for (const TextLogOptions &o :
         {TextLogOptions{"1,2,3", "", ""}, TextLogOptions{"1,2,3,9", "", ""}, TextLogOptions{"t,gx,gy,nope", "", ""},
          TextLogOptions{"", "min", ""}, TextLogOptions{"", "", "rpm"}})
        EXPECT_THROW(parse_text_log("t,gx,gy,gz\n0,1,2,3\n1,1,2,3\n", "x.csv", o), std::invalid_argument)
            << o.columns << o.time_unit << o.gyro_unit;
}

RateLog uniform_log(const std::vector<std::pair<double, double>> &spans) {
    // Stretches [from, to) sampled at a rate each.
    RateLog log;
    double from = 0.0;
    for (auto [to, rate] : spans) {
        for (int k = 0; from + k / rate < to - 1e-9; ++k) {
            log.time.push_back(from + k / rate);
            log.rate.push_back({0, 0, 0});
        }
        from = to;
    }
    return log;
}

TEST(LogTimeline, FindsGapsAndRateChangesWithTheirTimes) {
    // 1 kHz, 800 Hz from 1.0 to 1.5 s, 1 kHz again, a 20 ms hole after 2.2 s.
    RateLog log = uniform_log({{1.0, 1000.0}, {1.5, 800.0}, {3.0, 1000.0}});
    const long at = 1000 + 400 + 700;  // the sample at 2.2 s
    log.time.erase(log.time.begin() + at + 1, log.time.begin() + at + 20);
    log.rate.resize(log.time.size());
    const LogTimeline t = log_timeline(log);
    EXPECT_NEAR(t.rate_hz, 1000.0, 1.0);
    ASSERT_EQ(t.gaps.size(), 1u);
    EXPECT_NEAR(t.gaps[0].at_s, 2.2, 1e-9);
    EXPECT_NEAR(t.gaps[0].length_s, 0.020, 1e-6);
    ASSERT_EQ(t.rate_changes.size(), 1u);
    // Blocks are a quarter of a second: the edges are found within one.
    EXPECT_NEAR(t.rate_changes[0].from_s, 1.0, 0.25);
    EXPECT_NEAR(t.rate_changes[0].to_s, 1.5, 0.25);
    EXPECT_NEAR(t.rate_changes[0].rate_hz, 800.0, 40.0);
    const std::vector<std::string> lines = describe_timeline(t);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "gap of 20.0 ms at 2.200 s");

    // A steady log has nothing to report; a jitter of a tenth of a period
    // is no rate change.
    RateLog steady;
    for (int k = 0; k < 3000; ++k) {
        steady.time.push_back((k + 0.1 * std::sin(k * 1.7)) / 1000.0);
        steady.rate.push_back({0, 0, 0});
    }
    const LogTimeline s = log_timeline(steady);
    EXPECT_TRUE(s.gaps.empty());
    EXPECT_TRUE(s.rate_changes.empty());
}

TEST(LogSpan, KeepsThePartAskedForAndCountsFromIt) {
    RateLog log = uniform_log({{2.0, 100.0}});
    log.time_origin_s = 50.0;
    select_span(log, 0.5, 0.3);
    EXPECT_NEAR(log.time.front(), 0.0, 1e-12);
    EXPECT_NEAR(log.time.back(), 0.3, 1e-9);
    EXPECT_EQ(log.time.size(), 31u);
    EXPECT_NEAR(log.time_origin_s, 50.5, 1e-9);
    RateLog rest = uniform_log({{2.0, 100.0}});
    select_span(rest, 1.5, 0.0);  // to the end
    EXPECT_NEAR(rest.time.back(), 0.49, 1e-9);
    RateLog short_log = uniform_log({{2.0, 100.0}});
    EXPECT_THROW(select_span(short_log, 1.995, 0.0), std::runtime_error);
    EXPECT_THROW(select_span(short_log, -1.0, 0.0), std::runtime_error);
}

}  // namespace
}  // namespace eis_sim
