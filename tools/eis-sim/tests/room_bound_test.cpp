// What the crop's room allows at best: the room as the library judges it,
// the smoothest path inside it, and the figures of that path in a report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "camera.h"
#include "log_events.h"
#include "metrics.h"
#include "replay_input.h"
#include "report.h"
#include "room_bound.h"
#include "room_probe.h"
#include "shake_band.h"
#include "sim_run.h"
#include "view_path_solver.h"

namespace eis_sim {
namespace {

constexpr double kDeg = M_PI / 180.0;

// Angles of t seconds for a path sampled at 30 fps.
std::vector<Angles> sampled(int frames, Angles (*f)(double)) {
    std::vector<Angles> out(static_cast<size_t>(frames));
    for (int k = 0; k < frames; ++k) out[static_cast<size_t>(k)] = f(k / 30.0);
    return out;
}

std::vector<double> axis_series(const std::vector<Angles> &c, const std::vector<Angles> &d, int axis) {
    std::vector<double> v;
    for (size_t k = 0; k < c.size(); ++k)
        v.push_back(axis == kYaw     ? c[k].yaw + d[k].yaw
                    : axis == kPitch ? c[k].pitch + d[k].pitch
                                     : c[k].roll + d[k].roll);
    return v;
}

double rms(const std::vector<double> &v) {
    double s = 0.0;
    for (double x : v) s += x * x;
    return std::sqrt(s / static_cast<double>(v.size()));
}

// The default camera's room (1728 x 976 in 1920 x 1080, 1500 px focal
// length), as the library reports it: yaw 3.41, pitch 1.56, roll 2.74 deg.
ViewPathProblem default_room(std::vector<Angles> camera) {
    ViewPathProblem p;
    p.camera = std::move(camera);
    p.room = {3.41 * kDeg, 1.56 * kDeg, 2.74 * kDeg};
    p.roll_sideways = 488.0 / 1500.0;
    p.weight = {1500.0 * 1500.0, 1500.0 * 1500.0, 600.0 * 600.0};
    return p;
}

TEST(ViewPath, ShakeWellInsideTheRoomIsRemovedEntirely) {
    // A steady 2 deg/s pan with shake of 0.3 deg or less on every axis: the
    // pan itself costs nothing under either objective, and the shake keeps
    // the correction far inside the room, so the view is the pan alone.
    const auto camera = sampled(900, [](double t) {
        return Angles{2.0 * kDeg * t + 0.3 * kDeg * std::sin(2 * M_PI * 3.0 * t),
                      0.2 * kDeg * std::sin(2 * M_PI * 5.0 * t + 1.0), 0.3 * kDeg * std::sin(2 * M_PI * 2.0 * t + 2.0)};
    });
    const struct {
        const char *name;
        double corner_per_frame;
    } objectives[] = {{"second differences", 0.0}, {"energy above 1 Hz", 2 * M_PI * 1.0 / 30.0}};
    for (const auto &o : objectives) {
        ViewPathProblem p = default_room(camera);
        p.corner_per_frame = o.corner_per_frame;
        const ViewPath path = solve_view_path(p);
        for (int axis : {kYaw, kPitch, kRoll}) {
            SCOPED_TRACE(std::string(o.name) + ", " + axis_name(axis));
            const std::vector<Angles> none(camera.size());
            const double raw = rms(band_pass(axis_series(camera, none, axis), 30.0, 0.5, 20.0));
            const double view = rms(band_pass(axis_series(camera, path.correction, axis), 30.0, 0.5, 20.0));
            EXPECT_LT(view, 0.005 * raw);
        }
    }
}

TEST(ViewPath, ASwingLargerThanTheRoomLeavesExactlyItsExcess) {
    // A +-3 deg yaw swing at 0.3 Hz against +-2 deg of room: at the swing's
    // peaks the view must lie within 2 deg of the camera, so it swings by at
    // least +-1 deg; the swing (3 - 2) sin(w t) itself fits, and bulging
    // beyond it would only cost curvature, so the view goes no further.
    const auto camera = sampled(900, [](double t) { return Angles{3.0 * kDeg * std::sin(2 * M_PI * 0.3 * t), 0, 0}; });
    ViewPathProblem p = default_room(camera);
    p.room = {2.0 * kDeg, 1.56 * kDeg, 2.74 * kDeg};
    p.roll_sideways = 0.0;
    const ViewPath path = solve_view_path(p);
    const std::vector<double> yaw = axis_series(camera, path.correction, kYaw);
    // Away from the free ends, where the path may straighten.
    double lo = 0.0, hi = 0.0;
    for (size_t k = 100; k + 100 < yaw.size(); ++k) {
        lo = std::min(lo, yaw[k]);
        hi = std::max(hi, yaw[k]);
    }
    // The frames straddle the camera's peaks by up to half a frame, 0.0015
    // deg below 3 deg at this rate.
    EXPECT_GE(hi, 0.998 * kDeg);
    EXPECT_LE(lo, -0.998 * kDeg);
    EXPECT_LE(hi, 1.05 * kDeg);
    EXPECT_GE(lo, -1.05 * kDeg);
}

TEST(ViewPath, NeverLeavesTheRoomThatRollShares) {
    // A 15 degree roll swing at 1.7 Hz with yaw and pitch shake: far more
    // than the room, so the constraints bind.  The roll takes pitch room and
    // some yaw room with it: a 3 deg yaw shake alone would fit the 3.41 deg
    // yaw room, beside the roll it does not.
    const auto camera = sampled(600, [](double t) {
        return Angles{3.0 * kDeg * std::sin(2 * M_PI * 1.0 * t), 1.5 * kDeg * std::sin(2 * M_PI * 2.0 * t + 0.5),
                      (17.5 + 7.5 * std::sin(2 * M_PI * 1.7 * t)) * kDeg};
    });
    for (double corner : {0.0, 2 * M_PI * 1.0 / 30.0}) {
        SCOPED_TRACE(corner);
        ViewPathProblem p = default_room(camera);
        p.corner_per_frame = corner;
        const ViewPath path = solve_view_path(p);
        double most[2] = {0.0, 0.0};
        for (const Angles &d : path.correction) {
            const auto share = room_share(d, p.room, p.roll_sideways);
            for (int i = 0; i < 2; ++i) {
                EXPECT_LE(share[static_cast<size_t>(i)], 1.0);
                most[i] = std::max(most[i], share[static_cast<size_t>(i)]);
            }
        }
        // Both rooms are used up: the test is not vacuous.
        EXPECT_GT(most[0], 0.99);
        EXPECT_GT(most[1], 0.99);
    }
}

// The library's own measure of its roll room at set-up, from its message
// "Margin: Pitch: %f, Yaw: %f, Rotate: %f".
double logged_roll_room(const Scenario &s) {
    double rotate = -1.0;
    {
        ScopedLogHandler capture([&rotate](LogLevel, const std::string &func, const std::string &text) {
            const size_t at = text.find("Rotate: ");
            if (func == "init_eis_margin" && at != std::string::npos) rotate = std::stod(text.substr(at + 8));
        });
        eis_setup_t setup = build_setup(s);
        std::vector<int16_t> table(EIS_WARP_TABLE_BUFFER_SIZE / sizeof(int16_t));
        setup.hor_table_addr = table.data();
        setup.ver_table_addr = table.data();
        setup.eis_callback_ops.get_stats_rt = [](eis_stats_t *, eis_frame_info_t *) { return 1; };
        setup.eis_frame_sync.func_apply_frame_sync = [](eis_warp_cmd_t *, eis_sync_info_t *) {};
        EXPECT_EQ(eis_setup_mc(0, &setup), 0);
    }
    return rotate;
}

TEST(LibraryRoom, TheFramePathAgreesWithTheSetUpMeasure) {
    // Two crops of the default sensor: 10 % and 20 % margin, at 30 and 60
    // fps.  The set-up measures the roll room itself; the probe finds it
    // again through the frame path, to within a count or two.  Yaw and pitch
    // lie within the spare border of the window as the engine aligns it at
    // rest (16 and 8 pixel steps), at the 1500 px focal length.
    struct Case {
        const char *name;
        int eis_width, eis_height;
        double frame_rate;
    } cases[] = {{"10 % margin, 30 fps", 1728, 976, 30.0}, {"20 % margin, 60 fps", 1536, 864, 60.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.eis_width = c.eis_width;
        s.eis_height = c.eis_height;
        s.frame_rate = c.frame_rate;
        s.vblank_ms = 1.0;
        const LibraryRoom room = measure_library_room(s);
        EXPECT_NEAR(room.rad[kRoll], logged_roll_room(s), 2.5 * kRoomProbeRadPerCount);
        const double spare_cols = (1920 - c.eis_width) / 2.0, spare_rows = (1080 - c.eis_height) / 2.0;
        EXPECT_GT(room.rad[kYaw], (spare_cols - 32.0) / 1500.0);
        EXPECT_LT(room.rad[kYaw], spare_cols / 1500.0);
        EXPECT_GT(room.rad[kPitch], (spare_rows - 32.0) / 1500.0);
        EXPECT_LT(room.rad[kPitch], spare_rows / 1500.0);
        for (int a = 0; a < 3; ++a) EXPECT_EQ(room.rad[a], std::min(room.toward_plus[a], room.toward_minus[a]));
    }
}

// A recording of our own: 12 s of a walking camera at 200 Hz, rates in
// mrad/s, with a slow pan, a bob in pitch, sway in yaw and roll and a little
// noise, as a phone or action camera logs it.
std::string write_walk_log() {
    std::ostringstream o;
    o << "GYROFLOW IMU LOG\ntscale,0.001\ngscale,0.001\nt,gx,gy,gz\n";
    unsigned noise = 1;
    for (int k = 0; k <= 12 * 200; ++k) {
        const double t = k / 200.0;
        noise = noise * 1103515245u + 12345u;
        const double n = ((noise >> 16) % 200) / 100.0 - 1.0;
        const double roll = 0.8 * kDeg * 2 * M_PI * 1.0 * std::cos(2 * M_PI * 1.0 * t);
        const double pitch = 0.9 * kDeg * 2 * M_PI * 2.0 * std::cos(2 * M_PI * 2.0 * t + 0.4);
        const double yaw = 3.0 * kDeg + 0.6 * kDeg * 2 * M_PI * 1.0 * std::cos(2 * M_PI * 1.0 * t + 1.0);
        o << k * 5 << ',' << std::lround(1000 * roll + 5 * n) << ',' << std::lround(1000 * pitch - 5 * n) << ','
          << std::lround(1000 * yaw + 3 * n) << '\n';
    }
    std::string path = ::testing::TempDir() + "eis_sim_room_bound_walk.gcsv";
    std::ofstream(path) << o.str();
    return path;
}

TEST(RoomBound, AWalkOfOurOwnIsReportedBesideTheFilter) {
    Scenario s;
    s.motion = "replay";
    s.log_path = write_walk_log();
    ReplayInput replay = load_replay(s, false);
    const RunResult run = run_closed_loop(s, *replay.motion);
    ASSERT_EQ(run.setup_result, 0);
    const Camera camera(s);
    const ViewSeries views = trace_probes(run, camera, *replay.motion, s.output_width, s.output_height);
    const Summary summary = summarize(run, views, camera, *replay.motion, s);
    const RoomBound bound = room_bound(s, summary, camera, *replay.motion, measure_library_room(s));
    const RunReport report{s, run, views, summary, camera, *replay.motion, &bound};
    const std::string dir = ::testing::TempDir() + "eis_sim_room_bound_report";
    std::filesystem::create_directories(dir);
    write_run_report(dir, report, false, false);
    std::remove(s.log_path.c_str());

    const nlohmann::json j = nlohmann::json::parse(std::ifstream(dir + "/summary.json"));
    ASSERT_TRUE(j.contains("room_bound"));
    const nlohmann::json &b = j["room_bound"];
    EXPECT_NEAR(b["room_deg"]["yaw"].get<double>(), 3.41, 0.01);
    EXPECT_NEAR(b["room_deg"]["pitch"].get<double>(), 1.56, 0.01);
    EXPECT_NEAR(b["room_deg"]["roll"].get<double>(), 2.74, 0.01);
    // The shake (about 0.6 to 0.9 deg per axis) fits the room with the pan
    // kept: the best path removes nearly all of it, far more than the
    // default filter does.
    const double filter_band = j["stabilised"]["band_rms_deg"].get<double>() / j["raw"]["band_rms_deg"].get<double>();
    const double filter_mid =
        j["stabilised"]["jitter_mid_rms_px"].get<double>() / j["raw"]["jitter_mid_rms_px"].get<double>();
    EXPECT_LT(b["band_ratio"].get<double>(), 0.1);
    EXPECT_LT(b["jitter_mid_ratio"].get<double>(), 0.1);
    EXPECT_LT(b["band_ratio"].get<double>(), 0.5 * filter_band);
    EXPECT_LT(b["jitter_mid_ratio"].get<double>(), 0.5 * filter_mid);
    EXPECT_TRUE(b["android_roll_ratio"].is_number());
    // Each figure is the lower of the two paths'.
    for (const char *key : {"jitter_mid_ratio", "band_ratio", "rotation_ratio", "android_roll_ratio"}) {
        SCOPED_TRACE(key);
        const double smoothest = b["paths"]["smoothest"][key].get<double>();
        const double least_band = b["paths"]["least_band"][key].get<double>();
        EXPECT_EQ(b[key].get<double>(), std::min(smoothest, least_band));
    }
    EXPECT_LT(b["rotation_ratio"].get<double>(), 1.0);
    EXPECT_NE(summary_table(report).find("  room allows at best: mid-run "), std::string::npos);

    std::ifstream csv(dir + "/frames.csv");
    std::string header, row;
    std::getline(csv, header);
    EXPECT_NE(header.find(",border_px,bound_yaw_deg,bound_pitch_deg,bound_roll_deg"), std::string::npos);
    std::getline(csv, row);
    EXPECT_EQ(std::count(row.begin(), row.end(), ','), std::count(header.begin(), header.end(), ','));
}

}  // namespace
}  // namespace eis_sim
