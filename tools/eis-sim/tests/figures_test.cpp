// The run figures beside the jitter (pan lag, the phone test's roll ratio,
// frames worse than raw, the window's room to the border) on series whose
// answer is known, the motion presets and the sensor rate error that the
// figures are judged on, and tune's choice of filter.
#include <gtest/gtest.h>

#include <cmath>

#include "figures.h"
#include "filter_choice.h"
#include "motion.h"
#include "preset_camera.h"
#include "renderer.h"
#include "scenario.h"

namespace eis_sim {
namespace {

constexpr double kDeg = M_PI / 180.0;

TEST(RunFigures, PanLagIsHowFarTheViewTrailsTheTurn) {
    // 30 fps, 10 s: a pan of 10 deg/s with a 3 Hz shake; the view drops the
    // shake and trails the pan by 50 ms.
    std::vector<Angles> truth, view, still;
    for (int j = 0; j < 300; ++j) {
        const double t = j / 30.0;
        truth.push_back({10.0 * kDeg * t + 0.3 * kDeg * std::sin(2.0 * M_PI * 3.0 * t), 0.0, 0.0});
        view.push_back({10.0 * kDeg * (t - 0.05), 0.0, 0.0});
        still.push_back({0.3 * kDeg * std::sin(2.0 * M_PI * 3.0 * t), 0.0, 0.0});
    }
    const std::optional<double> lag = pan_lag(truth, view, 30.0, 0.5, 9);
    ASSERT_TRUE(lag.has_value());
    EXPECT_NEAR(*lag, 0.05, 0.003);
    EXPECT_FALSE(pan_lag(still, still, 30.0, 0.5, 9).has_value());
}

TEST(RunFigures, AndroidRollRatioIsPeakToPeakOverTheCamerasOwn) {
    std::vector<Angles> truth, view, small;
    for (int j = 0; j < 100; ++j) {
        const double roll = (10.0 + 7.5 - 7.5 * std::cos(j * 0.2)) * kDeg;
        truth.push_back({0.0, 0.0, roll});
        view.push_back({0.0, 0.0, 0.4 * roll + 3.0 * kDeg});
        small.push_back({0.0, 0.0, 0.1 * std::sin(j * 0.2) * kDeg});
    }
    const std::optional<double> r = android_roll_ratio(truth, view, 0);
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(*r, 0.4, 1e-9);
    EXPECT_FALSE(android_roll_ratio(small, small, 0).has_value());
}

TEST(RunFigures, FramesWorseThanRawNeedBothTheFactorAndTheMargin) {
    JitterStats raw, stab;
    // frame 0 is before the measurement; then: worse, within the factor,
    // worse by less than the margin, better.
    raw.per_frame = {0.0, 2.0, 2.0, 0.2, 3.0};
    stab.per_frame = {9.0, 3.2, 2.9, 0.6, 1.0};
    EXPECT_EQ(frames_worse_than_raw(raw, stab, 1, 5), 1);
    EXPECT_EQ(frames_worse_than_raw(raw, stab, 2, 5), 0);
}

TEST(RunFigures, BorderIsTheRoomTheWindowLeavesInPremain) {
    const Scenario s;  // 1728 x 976 of 1920 x 1080
    RunResult run;
    run.frames = 2;
    run.frame.resize(2);
    run.frame[1].sent = true;
    run.frame[1].job = centre_crop_job(s);
    ViewSeries views;
    views.command_of_frame = {-1, 1};
    const std::vector<double> d = border_distance(run, views, s);
    EXPECT_TRUE(std::isnan(d[0]));               // no command yet
    EXPECT_NEAR(d[1], (1080 - 976) / 2.0, 1.0);  // the short side's room
}

TEST(MotionPresets, MoveAsTheirNamesSay) {
    struct Case {
        const char *name;
        int axis;
        double lo_deg, hi_deg;  // extent of that axis over 10 s
    };
    const Case cases[] = {
        {"rig", kRoll, 10.0, 25.0},
        {"slow-pitch", kPitch, -1.5, 1.5},
        {"slow-yaw", kYaw, -3.0, 3.0},
        {"slow-roll", kRoll, -4.0, 4.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto m = make_preset(c.name, {});
        ASSERT_NE(m, nullptr);
        double lo = 1e9, hi = -1e9;
        for (int k = 0; k <= 10000; ++k) {
            const double v = angle_of(m->at(k * 1e-3), c.axis) / kDeg;
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        EXPECT_NEAR(lo, c.lo_deg, 0.05);
        EXPECT_NEAR(hi, c.hi_deg, 0.05);
    }
    // The rig's moves take 0.3 s: from 10 degrees at 0 to 25 at 0.3 s.
    const auto rig = make_preset("rig", {});
    EXPECT_NEAR(rig->at(0.3).roll / kDeg, 25.0, 1e-9);
    EXPECT_NEAR(rig->at(0.6).roll / kDeg, 10.0, 1e-9);
    EXPECT_NE(make_preset("running", {}), nullptr);
}

TEST(MotionPresets, RunningBringsItsCameraUnderTheScenarioFile) {
    Scenario base;
    ASSERT_TRUE(apply_preset_camera("running", base));
    EXPECT_DOUBLE_EQ(base.frame_rate, 60.0);
    EXPECT_NEAR(base.line_time_ms * base.vin_height, 16.0, 1e-9);
    EXPECT_NEAR(base.vblank_ms + 16.0, 1000.0 / 60.0, 1e-9);
    EXPECT_EQ(base.eis_width, 1728);
    EXPECT_EQ(base.eis_height, 976);
    const Scenario s = parse_scenario(R"({"timing": {"frame_rate": 50.0}})", base);
    EXPECT_DOUBLE_EQ(s.frame_rate, 50.0);
    EXPECT_NEAR(s.line_time_ms * s.vin_height, 16.0, 1e-9);
    Scenario other;
    EXPECT_FALSE(apply_preset_camera("handheld", other));
    EXPECT_DOUBLE_EQ(other.frame_rate, 30.0);
}

TEST(GyroRateError, ReachesTheSamplesFinerThanACount) {
    // A still camera, 0.12 deg/s of rate error on every axis: 1.97 counts at
    // 16.4 counts per deg/s, which whole-count offsets cannot express.
    const Scenario s = parse_scenario(R"({"gyro": {"offset_error_dps": 0.12}})");
    for (double e : s.gyro_offset_error_dps) EXPECT_DOUBLE_EQ(e, 0.12);
    const Scenario three = parse_scenario(R"({"gyro": {"offset_error_dps": [0.1, -0.2, 0.3]}})");
    EXPECT_DOUBLE_EQ(three.gyro_offset_error_dps[1], -0.2);
    EXPECT_THROW(parse_scenario(R"({"gyro": {"offset_error_dps": [0.1, 0.2]}})"), std::runtime_error);

    SyntheticMotion still;
    GyroModel g;
    g.noise_dps = 0.05;
    for (double &e : g.rate_error_dps) e = 0.12;
    const auto samples = synthesize_gyro(still, g, 10.0);
    double mean = 0.0;
    for (const auto &x : samples) mean += x.gyro_y;
    mean /= static_cast<double>(samples.size());
    EXPECT_NEAR(mean, 0.12 * g.lsb, 0.05);
}

TEST(FilterChoice, PrefersNoTroubleThenTheSmallestResidual) {
    auto cand = [](double band, double mid, int alarms, int worse) {
        FilterCandidate c;
        c.band_ratio = band;
        c.jitter_mid_ratio = mid;
        c.margin_alarms = alarms;
        c.frames_worse_than_raw = worse;
        return c;
    };
    // The smallest residual raises an alarm, the next makes a frame worse.
    const std::vector<FilterCandidate> cs = {cand(0.5, 0.2, 0, 0), cand(0.05, 0.05, 3, 0), cand(0.1, 0.1, 0, 1),
                                             cand(0.3, 0.6, 0, 0)};
    EXPECT_EQ(pick_filter(cs, true), 3u);
    EXPECT_EQ(pick_filter(cs, false), 0u);  // no shake in the band: mid-run jitter decides
    const std::vector<FilterCandidate> troubled = {cand(0.5, 0.5, 1, 0), cand(0.2, 0.2, 0, 4)};
    EXPECT_EQ(pick_filter(troubled, true), 1u);
}

TEST(FilterChoice, RecommendsAFilterThatBeatsTheDefaultOnWalking) {
    Scenario s;
    s.motion = "walking";
    const auto motion = make_preset("walking", {});
    const FilterChoice ch = choose_filter(s, *motion);
    EXPECT_DOUBLE_EQ(ch.duration_s, kFilterChoiceMinS);
    ASSERT_GE(ch.candidates.size(), 12u);
    const FilterCandidate &best = ch.candidates[ch.best], &plain = ch.candidates[0];
    EXPECT_EQ(plain.filter_mode, EIS_FILTER_ACTION);
    EXPECT_EQ(plain.scale_factor, 1);
    EXPECT_FALSE(best.trouble());
    EXPECT_LT(best.band_ratio, 0.5 * plain.band_ratio);
    // The candidate's scenario is what the table tells the user to set.
    const Scenario b = with_filter(s, best);
    EXPECT_EQ(b.filter_mode, best.filter_mode);
    if (best.filter_mode == kFilterSmooth)
        EXPECT_EQ(b.smooth_corner_chz, best.smooth_corner_chz);
    else
        EXPECT_EQ(b.yaw_filter_scale, best.yaw_scale);
    EXPECT_NE(filter_choice_table(ch).find("recommended filter: "), std::string::npos);
}

}  // namespace
}  // namespace eis_sim
