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
#include "text_log.h"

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
        {"GYROFLOW IMU LOG\nt,gx,gy,gz,ax,ay,az\n0,1,2,3,4,5,6\n1,1,2,3,4\n", 4, "expected 7 fields, found 5"},
        {"GYROFLOW IMU LOG\nt,gx,gy,gz\n0,1,2,3,,\n", 3, "expected 4 fields"},
        {"GYROFLOW IMU LOG\r\nframe_readout_time,fast\r\nt,gx,gy,gz\r\n", 2, "frame_readout_time"},
        {"GYROFLOW IMU LOG\ntscale,0.000001\nt,gx,gy,gz\n1703419200000100,1,2,3\n1703419200000100,1,2,3\n", 5,
         "does not increase"},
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

// Logs as phone and camera apps write them, each on disk as a small file.
std::string write_log(const std::string &name, const std::string &text) {
    std::string path = ::testing::TempDir() + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

TEST(GcsvParser, ReadsTheDialectsOfRealWriters) {
    struct Case {
        const char *name;
        std::string text;
        size_t samples;
        double last_time;                  // seconds from the first sample
        std::array<double, 3> first_rate;  // rad/s on gyro_x, y, z
    };
    const std::string meta =
        "note,recorded, on a bike\n"
        "fwversion,2.1\n"
        "Vendor,acme\n"
        "timestamp,1703419200\n"
        "videofilename,VID_0001.mp4\n"
        "lensprofile,{\"w\":1920,\"h\":1080}\n"
        "lens_info,wide,16:9\n"
        "frame_readout_direction,0\n"
        "ascale,0.00048828125\n"
        "ID,cam\n"
        "version,1.3\n";
    const Case cases[] = {
        {"trailing_comma", "GYROFLOW IMU LOG,\nversion,1.3,\nt,gx,gy,gz,\n0,1,2,3,\n1,4,5,6,\n", 2, 0.001, {1, 2, 3}},
        {"crlf", "GYROFLOW IMU LOG\r\nversion,1.3\r\nt,gx,gy,gz\r\n0,1,2,3\r\n1,4,5,6\r\n", 2, 0.001, {1, 2, 3}},
        {"byte_order_mark", "\xEF\xBB\xBFGYROFLOW IMU LOG\nt,gx,gy,gz\n0,1,2,3\n1,4,5,6\n", 2, 0.001, {1, 2, 3}},
        {"metadata_any_order_and_case",
         "CAMERA IMU LOG\n" + meta + "GSCALE,0.5\nOrientation,XYZ\nt,gx,gy,gz\n0,2,4,6\n1,2,4,6\n",
         2,
         0.001,
         {1, 2, 3}},
        {"orientation_lower_case_inverts",
         "GYROFLOW IMU LOG\norientation,xyz\nt,gx,gy,gz\n0,1,2,3\n1,1,2,3\n",
         2,
         0.001,
         {-1, -2, -3}},
        {"orientation_upper_case_keeps",
         "GYROFLOW IMU LOG\norientation,ZYX\nt,gx,gy,gz\n0,1,2,3\n1,1,2,3\n",
         2,
         0.001,
         {3, 2, 1}},
        // Microseconds since 1970 at 8 kHz with jitter: 16-digit stamps whose
        // differences of about 125 us must survive.
        {"microsecond_absolute_stamps",
         "GYROFLOW IMU LOG\ntscale,0.000001\nt,gx,gy,gz\n1703419200000000,1,2,3\n1703419200000131,0,0,0\n"
         "1703419200000249,0,0,0\n",
         3,
         249e-6,
         {1, 2, 3}},
        {"seven_columns_some_rows_gyro_only",
         "GYROFLOW IMU LOG\nt,gx,gy,gz,ax,ay,az\n0,1,2,3,10,20,30\n1,1,2,3\n2,1,2,3,10,20,30\n",
         3,
         0.002,
         {1, 2, 3}},
        {"integers_and_decimals",
         "GYROFLOW IMU LOG\nt,gx,gy,gz\n0,1,-2.5,3e0\n1.5,+4,5.,.5\n",
         2,
         0.0015,
         {1, -2.5, 3}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_log(std::string("eis_sim_") + c.name + ".gcsv", c.text);
        RateLog log;
        ASSERT_NO_THROW(log = load_rate_log(path));
        std::remove(path.c_str());
        ASSERT_EQ(log.time.size(), c.samples);
        EXPECT_EQ(log.time.front(), 0.0);
        EXPECT_NEAR(log.time.back(), c.last_time, 1e-12);
        EXPECT_EQ(log.rate.front(), c.first_rate);
    }
}

TEST(GcsvParser, JitteredLogsOfAnyRateGiveTheirAttitude) {
    // 0.3 rad/s * cos(2 pi 2 t) about z logged at 50 Hz and at 8 kHz, each
    // time stamp off by up to a tenth of a period: the integrated yaw is
    // 0.3 / (2 pi 2) sin(2 pi 2 t) at either rate.
    const double w = 2.0 * M_PI * 2.0;
    for (int rate : {50, 8000}) {
        SCOPED_TRACE(rate);
        std::string text = "GYROFLOW IMU LOG\ntscale,0.000001\nt,gx,gy,gz\n";
        for (int k = 0; k <= 2 * rate; ++k) {
            const double t = (k + 0.1 * std::sin(k * 1.7)) / rate;
            text +=
                std::to_string(std::llround(1.7e15 + t * 1e6)) + ",0,0," + std::to_string(0.3 * std::cos(w * t)) + "\n";
        }
        const int signs[3] = {1, 1, 1};
        const ReplayMotion m(parse_gcsv(text), signs);
        // At 50 Hz the trapezoids of a 2 Hz wave lose about 0.3 %.
        for (double t : {0.1, 0.6, 1.3}) EXPECT_NEAR(m.at(t).yaw, 0.3 / w * std::sin(w * t), 2e-4) << t;
    }
}

TEST(GcsvParser, FrameReadoutTimeGivesTheLineTimeUnlessTheScenarioHasOne) {
    const RateLog log = parse_gcsv("GYROFLOW IMU LOG\nframe_readout_time,21.6\nt,gx,gy,gz\n0,0,0,0\n1,0,0,0\n");
    EXPECT_DOUBLE_EQ(log.frame_readout_ms, 21.6);
    Scenario s;  // 1080 lines, no binning
    apply_log_readout(log, s);
    EXPECT_DOUBLE_EQ(s.line_time_ms, 0.02);
    Scenario own;
    own.line_time_ms = 0.025;
    apply_log_readout(log, own);
    EXPECT_DOUBLE_EQ(own.line_time_ms, 0.025);
    // Binning changes the size of a pixel, not how long the frame reads out.
    Scenario binned;
    binned.bin_y = 2;
    apply_log_readout(log, binned);
    EXPECT_DOUBLE_EQ(binned.line_time_ms, 0.02);
}

TEST(TextLog, ReadsSecondsAndRadiansPerSecondAfterComments) {
    RateLog log = parse_text_log("# recorded on a bench\ntime,wx,wy,wz\n0.5,0.1,-0.2,0.3\n0.501,0,0,1e-3\n");
    ASSERT_EQ(log.time.size(), 2u);
    EXPECT_DOUBLE_EQ(log.time_origin_s, 0.5);
    EXPECT_NEAR(log.time[1], 0.001, 1e-15);
    EXPECT_EQ(log.rate[0], (std::array<double, 3>{0.1, -0.2, 0.3}));
    EXPECT_DOUBLE_EQ(log.rate[1][2], 0.001);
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
    // A field of view alone sets the lens: 960 pixels of 2 um over 45
    // degrees of an equidistant lens, f = 960 / (pi / 4) px = 2444.6 um.
    EXPECT_EQ(parse_scenario(R"({"lens": {"fov_deg": 90}})").focal_length_um, 2445);
    EXPECT_EQ(parse_scenario(R"({"lens": {"fov_deg": 90, "focal_length_um": 2450}})").focal_length_um, 2450);
    // With a radius table the field of view is the table's span.
    EXPECT_EQ(parse_scenario(R"({"lens": {"fov_deg": 90, "radius_table": [0, 500, 1000]}})").focal_length_um, 3000);
    EXPECT_THROW(parse_scenario(R"({"lens": {"focal": 3000}})"), std::runtime_error);
    EXPECT_THROW(parse_scenario(R"({"lenses": {}})"), std::runtime_error);
}

// "smooth" selects the library's smoothing filter: its set-up flag over the
// action mode, with the corner byte; the numbers keep naming filter modes.
TEST(ScenarioFile, SmoothFilterIsTheFlagOverTheActionMode) {
    const Scenario s = parse_scenario(R"({"library": {"filter_mode": "smooth", "smooth_corner_chz": 30}})");
    EXPECT_EQ(s.filter_mode, kFilterSmooth);
    const eis_setup_t st = build_setup(s);
    EXPECT_NE(st.flags & EIS_FLAG_SMOOTH_FILTER, 0u);
    EXPECT_EQ(st.modes >> EIS_MODES_FILTER_MODE_SHIFT, EIS_FILTER_ACTION);
    EXPECT_EQ(st.smooth_corner_chz, 30);
    EXPECT_EQ(parse_scenario(scenario_to_json(s)).filter_mode, kFilterSmooth);

    const Scenario plain = parse_scenario(R"({"library": {"filter_mode": 1}})");
    EXPECT_EQ(build_setup(plain).flags & EIS_FLAG_SMOOTH_FILTER, 0u);
    EXPECT_EQ(build_setup(plain).modes >> EIS_MODES_FILTER_MODE_SHIFT, EIS_FILTER_STATIONARY);
    EXPECT_EQ(parse_filter_mode("1"), 1);
    for (const char *bad : {"smoth", "32", "-1", "1x", ""})
        EXPECT_THROW(parse_filter_mode(bad), std::runtime_error) << bad;
    EXPECT_THROW(parse_scenario(R"({"library": {"filter_mode": "fast"}})"), std::runtime_error);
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
        {R"({"lens": {"fov_deg": 120, "focal_length_um": 3000}})",
         "lens.fov_deg 120 contradicts lens.focal_length_um 3000, which gives a horizontal field of view of 73.3 "
         "degrees over the 1920 pixels of 2 um"},
        {R"({"camera": {"true_readout_ms": 40}})", "camera.true_readout_ms"},
        {R"({"camera": {"true_gyro_latency_ms": 500}})", "camera.true_gyro_latency_ms"},
        {R"({"camera": {"true_gyro_rate_error_percent": 8}, "gyro": {"rate": 7500}})", "gyro samples per frame"},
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
