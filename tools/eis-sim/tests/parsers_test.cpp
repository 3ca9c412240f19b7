// Recorded-log parsers: small logs written by the test, orientation strings
// and scales, and malformed files that must name the offending line.  Scenario
// files: the defaults, and values the simulator cannot run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "gyro_log.h"
#include "scenario.h"
#include "sweep.h"

namespace eis_sim {
namespace {

TEST(Orientation, PositionIsTargetLetterIsSourceLowerCaseInverts) {
    const std::array<double, 3> v = {1.0, 2.0, 3.0};
    struct Case {
        const char *o;
        std::array<double, 3> expected;
    };
    const Case cases[] = {
        {"XYZ", {1, 2, 3}}, {"xyz", {-1, -2, -3}}, {"YXZ", {2, 1, 3}}, {"zXy", {-3, 1, -2}}, {"ZYX", {3, 2, 1}},
    };
    for (const Case &c : cases) EXPECT_EQ(apply_orientation(c.o, v), c.expected) << c.o;
    for (const char *bad : {"XY", "XYW", "XXZ", "xYx", "XYZX"})
        EXPECT_THROW(apply_orientation(bad, v), std::invalid_argument) << bad;
}

TEST(GcsvParser, ReadsHeaderScalesOrientationAndSamples) {
    const std::string text =
        "GYROFLOW IMU LOG\n"
        "version,1.3\n"
        "id,test_camera\n"
        "orientation,yXz\n"
        "note,some text\n"
        "fwversion,1.0\n"
        "tscale,0.0005\n"
        "gscale,0.002\n"
        "ascale,0.00048828125\n"
        "frame_readout_time,15.2\n"
        "t,gx,gy,gz,ax,ay,az\n"
        "0,10,20,30,0,0,2048\n"
        "2,-5,0,100,1,2,3\r\n"
        "4,0,1,-1,1,2,3\n";
    RateLog log = parse_gcsv(text, "cam.gcsv");
    ASSERT_EQ(log.time.size(), 3u);
    EXPECT_DOUBLE_EQ(log.time[1], 0.001);  // 2 * 0.0005 s
    EXPECT_DOUBLE_EQ(log.time[2], 0.002);
    // yXz: target X = -source Y, target Y = source X, target Z = -source Z.
    EXPECT_DOUBLE_EQ(log.rate[0][0], -0.04);
    EXPECT_DOUBLE_EQ(log.rate[0][1], 0.02);
    EXPECT_DOUBLE_EQ(log.rate[0][2], -0.06);
    EXPECT_DOUBLE_EQ(log.rate[1][1], -0.01);
    EXPECT_EQ(log.header.at("id"), "test_camera");
    EXPECT_EQ(log.header.at("frame_readout_time"), "15.2");

    // Defaults: tscale 0.001, gscale 1, orientation XYZ; the older title and
    // the shortest column row; an override replaces the file's orientation.
    RateLog plain = parse_gcsv("CAMERA IMU LOG\nversion,1.0\nt,gx,gy,gz\n10,1,2,3\n20,4,5,6\n");
    EXPECT_DOUBLE_EQ(plain.time_origin_s, 0.010);
    EXPECT_DOUBLE_EQ(plain.time[0], 0.0);
    EXPECT_DOUBLE_EQ(plain.time[1], 0.010);
    EXPECT_EQ(plain.rate[1], (std::array<double, 3>{4, 5, 6}));
    RateLog over = parse_gcsv("CAMERA IMU LOG\norientation,XYZ\nt,gx,gy,gz\n0,1,2,3\n1,1,2,3\n", "x", "ZYX");
    EXPECT_EQ(over.rate[0], (std::array<double, 3>{3, 2, 1}));
}

TEST(GcsvParser, MalformedFilesNameTheLine) {
    struct Case {
        const char *text;
        int line;
        const char *what;
    };
    const Case cases[] = {
        {"GYRO LOG\nt,gx,gy,gz\n", 1, "first line"},
        {"GYROFLOW IMU LOG\nversion\nt,gx,gy,gz\n", 2, "two fields"},
        {"GYROFLOW IMU LOG\norientation,XXZ\nt,gx,gy,gz\n", 2, "twice"},
        {"GYROFLOW IMU LOG\ntscale,-1\nt,gx,gy,gz\n", 2, "positive"},
        {"GYROFLOW IMU LOG\nt,gx,gy\n0,1,2\n", 2, "column row"},
        {"GYROFLOW IMU LOG\nt,gx,gy,gz\n0,1,2,3\n1,1,2\n", 4, "expected 4 fields"},
        {"GYROFLOW IMU LOG\nt,gx,gy,gz\n0,1,2,3\n1,1,x2,3\n", 4, "not a number"},
        {"GYROFLOW IMU LOG\nt,gx,gy,gz\n0,1,2,3\n5,1,2,3\n5,1,2,3\n", 5, "does not increase"},
        {"GYROFLOW IMU LOG\nversion,1\n", 2, "no column row"},
    };
    for (const Case &c : cases) {
        try {
            parse_gcsv(c.text, "bad.gcsv");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const LogParseError &e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << e.what();
            EXPECT_EQ(std::string(e.what()).rfind("bad.gcsv:" + std::to_string(c.line) + ": ", 0), 0u) << e.what();
        }
    }
}

TEST(RateCsvParser, ReadsSecondsAndRadiansPerSecond) {
    RateLog log = parse_rate_csv("# recorded on a bench\ntime,wx,wy,wz\n0.5,0.1,-0.2,0.3\n0.501,0,0,1e-3\n");
    ASSERT_EQ(log.time.size(), 2u);
    EXPECT_DOUBLE_EQ(log.time_origin_s, 0.5);
    EXPECT_NEAR(log.time[1], 0.001, 1e-15);
    EXPECT_EQ(log.rate[0], (std::array<double, 3>{0.1, -0.2, 0.3}));
    EXPECT_DOUBLE_EQ(log.rate[1][2], 0.001);

    for (auto [text, line] : {std::pair{"0,1,2,3\n0.1,1,2\n", 2}, std::pair{"t,a,b,c\n0,1,2,3\nfoo,1,2,3\n", 3},
                              std::pair{"0,1,2,3\n-1,1,2,3\n", 2}}) {
        try {
            parse_rate_csv(text, "r.csv");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const LogParseError &e) {
            EXPECT_EQ(e.line(), line) << e.what();
        }
    }
}

TEST(ReplayMotion, IntegratesTheRatesFromTheFirstSample) {
    // A constant 0.5 rad/s about z (yaw) from t = 10 s on, with a file on disk.
    const std::string path = ::testing::TempDir() + "eis_sim_replay.csv";
    {
        std::ofstream out(path);
        for (int i = 0; i <= 100; ++i) out << 10.0 + i * 0.01 << ",0.2,0,0.5\n";
    }
    RateLog log = load_rate_log(path);
    std::remove(path.c_str());
    const int signs[3] = {1, 1, -1};
    ReplayMotion m(log, signs);
    EXPECT_NEAR(m.duration(), 1.0, 1e-9);
    EXPECT_NEAR(m.at(0.5).yaw, -0.25, 1e-9);
    EXPECT_NEAR(m.at(0.5).roll, 0.1, 1e-9);
    EXPECT_NEAR(m.at(0.505).yaw, -0.2525, 1e-9);  // between samples
    EXPECT_NEAR(m.at(5.0).yaw, -0.5, 1e-9);       // held after the end
}

TEST(ScenarioFile, DefaultsAndOverrides) {
    const Scenario d = parse_scenario("{}");
    EXPECT_EQ(d.premain_width, 1920);
    EXPECT_EQ(d.premain_height, 1080);
    EXPECT_EQ(d.sensor_mode, EIS_SENSOR_ROLLING_SHUTTER_LINEAR);
    EXPECT_DOUBLE_EQ(d.frame_rate, 30.0);
    EXPECT_EQ(d.gyro_rate, 1000);
    const Scenario s =
        parse_scenario(R"({"timing": {"frame_rate": 60}, "gyro": {"offset": [1, 2, 3]}, "motion": {"name": "pan"}})");
    EXPECT_DOUBLE_EQ(s.frame_rate, 60.0);
    EXPECT_EQ(s.gyro_offset[2], 3);
    EXPECT_EQ(s.motion, "pan");
    EXPECT_EQ(s.gyro_rate, 1000);
    EXPECT_THROW(parse_scenario(R"({"lens": {"focal": 3000}})"), std::runtime_error);
    EXPECT_THROW(parse_scenario(R"({"camera": {}})"), std::runtime_error);
}

TEST(ScenarioFile, RefusesWhatTheSimulatorCannotRunOrMeasure) {
    // Each of these used to run: silently cut batches, NaN metrics, a cast
    // of a negative radius to a size, or hours of synthesis before a failure.
    struct Case {
        const char *json;
        const char *what;
    };
    const Case cases[] = {
        {R"({"gyro": {"rate": 10000}})", "334 gyro samples per frame"},
        {R"({"timing": {"frame_rate": 1e-6}})", "samples per frame"},
        {R"({"sensor": {"output_width": 0}})", "sensor.output_width"},
        {R"({"sensor": {"premain_width": 100000}})", "sensor.premain_width"},
        {R"({"sensor": {"cell_x_um": 0}})", "sensor.cell_x_um"},
        {R"({"gyro": {"lsb": 0}})", "gyro.lsb"},
        {R"({"gyro": {"offset": [32767, 0, 0], "offset_error": [1, 0, 0]}})", "16-bit"},
        {R"({"timing": {"shutter_ms": 40}})", "timing.shutter_ms"},
        {R"({"lens": {"radius_table": [0, 10, -5]}})", "lens.radius_table"},
        {R"({"report": {"trend_sigma_s": 0}})", "report.trend_sigma_s"},
        {R"({"motion": {"duration_s": 0.35}})", "at least 3 after"},
        {R"({"motion": {"duration_s": 1e9}})", "at most 36000"},
        {R"({"gyro": {"axis_sign": [1, 0, 1]}})", "axis_sign"},
    };
    for (const Case &c : cases) {
        try {
            parse_scenario(c.json);
            ADD_FAILURE() << "accepted: " << c.json;
        } catch (const std::runtime_error &e) {
            EXPECT_NE(std::string(e.what()).find(c.what), std::string::npos) << c.json << ": " << e.what();
        }
    }

    // The sweep: a shake of 0 Hz would need an endless run.
    SweepOptions o;
    EXPECT_NO_THROW(check_sweep_options(Scenario{}, o));
    for (double f : {0.0, -2.0, 501.0}) {
        o.frequencies = {1.0, f};
        EXPECT_THROW(check_sweep_options(Scenario{}, o), std::runtime_error) << f;
    }
    o.frequencies = {1.0};
    o.filter_modes = {2};
    EXPECT_THROW(check_sweep_options(Scenario{}, o), std::runtime_error);
}

}  // namespace
}  // namespace eis_sim
