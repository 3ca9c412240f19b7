// Recorded-log parsers: small logs written by the test, orientation strings
// and scales, and malformed files that must name the offending line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "gyro_log.h"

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
    for (const char *bad : {"XY", "XYW", "XXZ", "xYx", "XYZX"}) EXPECT_THROW(apply_orientation(bad, v), std::invalid_argument) << bad;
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
    EXPECT_DOUBLE_EQ(plain.time[0], 0.010);
    EXPECT_DOUBLE_EQ(plain.time[1], 0.020);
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
    EXPECT_DOUBLE_EQ(log.time[1], 0.501);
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

}  // namespace
}  // namespace eis_sim
