// The closed loop through the real library: the simulator's sensor
// conventions agree with the library's camera model on every axis, the
// vibration preset is stabilised, and the attenuation follows the expected
// high-pass curve of the bias filter.
//
// Thresholds come from measured runs of this code (dev build):
//   vibration preset, 2 s: jitter RMS raw 7.7 px, stabilised 0.9 px (0.12),
//     rotation ratio 0.12;
//   stationary filter, rows shown at their exposure start, measured /
//     expected from 3 to 20 Hz: yaw 1.00 0.96 0.87 0.73, pitch 0.99 0.91
//     0.78 0.91, roll 1.00 0.99 1.01 1.34 (at 3, 8, 14, 20 Hz);
//   an axis with its gyro sign flipped, 8 Hz: residual 1.94 / 1.99 / 1.95
//     times the raw shake (yaw / pitch / roll), against 0.24 / 0.09 / 0.11
//     with the right sign.
#include <gtest/gtest.h>

#include <cmath>

#include "camera.h"
#include "metrics.h"
#include "sim_run.h"
#include "sweep.h"

namespace eis_sim {
namespace {

// Attenuation of one single-axis shake: stabilised / raw amplitude.
double attenuation(Scenario s, int axis, double f, double *raw_px = nullptr) {
    s.duration_s = 0.5 + std::max(1.5, 4.0 / f);
    auto motion = make_single_axis_sine(axis, 0.2 * M_PI / 180.0, f);
    const RunResult run = run_closed_loop(s, *motion);
    EXPECT_EQ(run.setup_result, 0);
    EXPECT_FALSE(run.timed_out);
    const Camera camera(s);
    ProbeGrid grid;
    grid.cols = 5;
    grid.rows = 3;
    const ViewSeries views = trace_probes(run, camera, *motion, s.output_width, s.output_height, grid);
    const int first = static_cast<int>(std::ceil(0.5 * s.frame_rate));
    const double raw = sine_amplitude(views.raw, f, first);
    if (raw_px) *raw_px = raw;
    return raw > 0.0 ? sine_amplitude(views.stabilised, f, first) / raw : 0.0;
}

TEST(ClosedLoop, GyroAxisSignsAgreeWithTheCameraModel) {
    Scenario s;
    s.filter_mode = EIS_FILTER_STATIONARY;
    s.gyro_noise_dps = 0.0;
    for (int axis : {kYaw, kPitch, kRoll}) {
        double raw = 0.0;
        const double right = attenuation(s, axis, 8.0, &raw);
        EXPECT_GT(raw, 1.0) << axis_name(axis);  // the shake is visible at all
        EXPECT_LT(right, 0.3) << axis_name(axis);
        Scenario flipped = s;
        // gyro_x carries roll, gyro_y pitch, gyro_z yaw.
        flipped.axis_sign[axis == kRoll ? 0 : axis == kPitch ? 1 : 2] = -1;
        EXPECT_GT(attenuation(flipped, axis, 8.0), 1.5) << axis_name(axis);
    }
}

TEST(ClosedLoop, VibrationIsStabilisedWellBelowTheRawJitter) {
    Scenario s;
    s.motion = "vibration";
    s.duration_s = 2.0;
    auto motion = make_preset(s.motion, s.preset);
    const RunResult run = run_closed_loop(s, *motion);
    ASSERT_EQ(run.setup_result, 0);
    ASSERT_FALSE(run.timed_out);
    const Camera camera(s);
    const ViewSeries views = trace_probes(run, camera, *motion, s.output_width, s.output_height);
    const Summary sum = summarize(run, views, camera, *motion, s);
    EXPECT_EQ(sum.counts.sent, run.frames);
    EXPECT_EQ(sum.counts.margin_alarms, 0);
    // The library's own counters tell the same as the commands that arrived.
    const std::vector<std::pair<std::string, unsigned long long>> counted = {{"Frames delivered", run.frames},
                                                                             {"Frames sent", run.frames}};
    std::vector<std::pair<std::string, unsigned long long>> nonzero;
    for (const auto &c : run.library_counters)
        if (c.second != 0) nonzero.push_back(c);
    EXPECT_EQ(nonzero, counted);
    // Lines of set-up, open and the half-grid threads' start are channel
    // text, never a frame's, however they race the first fetch.
    for (const FrameRecord &f : run.frame)
        for (const std::string &m : f.messages)
            EXPECT_TRUE(m.find("begin!") == std::string::npos && m.find("eis_setup") == std::string::npos)
                << "frame " << f.index << ": " << m;
    // The tally names our buffers, not their addresses, so two runs of one
    // scenario write the same summary.
    EXPECT_EQ(run.message_counts.count("info log_setup_record: eis_setup: hor/ver_table_addr     = <hor_table> / "
                                       "<ver_table>"),
              1u);
    EXPECT_GT(sum.raw.rms, 4.0);
    EXPECT_LT(sum.stabilised.rms, 0.25 * sum.raw.rms) << sum.stabilised.rms << " vs " << sum.raw.rms;
    EXPECT_LT(sum.stabilised.wobble_rms, 0.25 * sum.raw.wobble_rms);
    EXPECT_LT(sum.rotation_ratio, 0.25);
    EXPECT_NEAR(sum.raw_rotation_ratio, 1.0, 0.05);  // the crop keeps the whole shake
}

TEST(ClosedLoop, SmoothingCornerZeroIsTheCornerTheSimulatorNamesAsDefault) {
    // Tune and sweep label and model the smoothing filter's corner 0 with
    // kDefaultSmoothCornerChz; the library must take 0 for that very corner.
    Scenario s;
    s.motion = "handheld";
    s.duration_s = 2.0;
    s.filter_mode = kFilterSmooth;
    auto commands = [&s](int chz) {
        Scenario c = s;
        c.smooth_corner_chz = chz;
        auto motion = make_preset(c.motion, c.preset);
        const RunResult run = run_closed_loop(c, *motion);
        EXPECT_EQ(run.setup_result, 0);
        std::vector<int16_t> tables;
        for (const FrameRecord &f : run.frame) tables.insert(tables.end(), f.job.ver.begin(), f.job.ver.end());
        return tables;
    };
    const std::vector<int16_t> by_default = commands(0);
    ASSERT_FALSE(by_default.empty());
    EXPECT_EQ(by_default, commands(kDefaultSmoothCornerChz));
    EXPECT_NE(by_default, commands(kDefaultSmoothCornerChz - 5));  // the corner does reach the tables
}

TEST(ClosedLoop, AttenuationFollowsTheExpectedHighPassOnEveryAxis) {
    // The picture shows each row at the moment the library ties to it (the
    // start of its exposure), so what is left is the filter and the geometry.
    Scenario s;
    s.filter_mode = EIS_FILTER_STATIONARY;
    s.exposure_point = 0.0;
    s.gyro_noise_dps = 0.0;
    for (int axis : {kYaw, kPitch, kRoll}) {
        for (double f : {3.0, 8.0, 14.0, 20.0}) {
            const double measured = attenuation(s, axis, f);
            const double expected = expected_attenuation(f, effective_filter_scale(s, axis), s.gyro_rate);
            EXPECT_GT(measured, 0.6 * expected)
                << axis_name(axis) << " " << f << " Hz: " << measured << " vs " << expected;
            EXPECT_LT(measured, 1.6 * expected)
                << axis_name(axis) << " " << f << " Hz: " << measured << " vs " << expected;
        }
    }
}

}  // namespace
}  // namespace eis_sim
