// The ground truth of a replayed log: the bias taken from its still parts,
// turns of any size integrated as rotations, and the shake band that leaves
// intended turns out; the shake band's filter; the recordings of real
// cameras beside the project, when they are there.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>

#include "camera.h"
#include "gyro_bias.h"
#include "gyro_log.h"
#include "metrics.h"
#include "shake_band.h"
#include "sim_run.h"

namespace eis_sim {
namespace {

constexpr double kDeg = M_PI / 180.0;

// 16 s at 500 Hz: still for 2 s, then a shake of a few sinusoids per axis
// in the 1-6 Hz range; optionally a sensor bias, and a 180 degree yaw turn
// from 5 to 11 s (sin^2 rate profile, its peak 60 deg/s).
RateLog shaken_log(const std::array<double, 3> &bias, bool turn) {
    RateLog log;
    std::mt19937 rng(5);  // NOLINT(cert-msc32-c,cert-msc51-cpp): the same shake in every run
    std::uniform_real_distribution<double> freq(1.0, 6.0), phase(0.0, 2.0 * M_PI);
    struct Term {
        double a, w, p;
    };
    std::vector<Term> terms[3];
    for (auto &axis : terms)
        for (int i = 0; i < 3; ++i) axis.push_back({0.25 * kDeg, 2.0 * M_PI * freq(rng), phase(rng)});
    for (int k = 0; k <= 16 * 500; ++k) {
        const double t = k / 500.0;
        std::array<double, 3> r = bias;
        if (t > 2.0)
            for (size_t a = 0; a < 3; ++a)
                for (const Term &s : terms[a]) r[a] += s.a * s.w * std::cos(s.w * (t - 2.0) + s.p);
        if (turn && t > 5.0 && t < 11.0) r[2] += M_PI / 3.0 * std::pow(std::sin(M_PI * (t - 5.0) / 6.0), 2);
        log.time.push_back(t);
        log.rate.push_back(r);
    }
    return log;
}

Summary replay(const RateLog &log, Scenario s = {}) {
    const ReplayMotion motion(log, s.axis_sign);
    s.motion = "replay";
    s.duration_s = motion.duration();
    const RunResult run = run_closed_loop(s, motion);
    EXPECT_EQ(run.setup_result, 0);
    const Camera camera(s);
    const ViewSeries views = trace_probes(run, camera, motion, s.output_width, s.output_height);
    return summarize(run, views, camera, motion, s);
}

TEST(GroundTruth, BiasAndAHalfTurnLeaveTheShakeFiguresAsTheyWere) {
    const std::array<double, 3> bias = {0.08, -0.05, 0.03};
    const RateLog plain = shaken_log({0, 0, 0}, false), hard = shaken_log(bias, true);

    const ReplayMotion motion(hard, Scenario{}.axis_sign);
    for (size_t a = 0; a < 3; ++a) EXPECT_NEAR(motion.bias()[a], bias[a], 1e-3) << a;
    // Turned half way round, with nothing left of the bias: the attitude at
    // the end is a 180 degree turn about the up axis, give or take the shake.
    const Angles end = angles_of_matrix(matrix_of(motion.orientation(16.0)));
    EXPECT_NEAR(std::fabs(end.yaw), M_PI, 3.0 * kDeg);

    const Summary a = replay(plain), b = replay(hard);
    EXPECT_TRUE(a.verdict.empty()) << a.verdict;
    EXPECT_TRUE(b.verdict.empty()) << b.verdict;
    EXPECT_GT(a.raw_band.rms_px, 5.0);
    const std::pair<double, double> figures[] = {
        {a.raw_band.rms_deg, b.raw_band.rms_deg},
        {a.raw_band.rms_px, b.raw_band.rms_px},
        {a.stabilised_band.rms_deg, b.stabilised_band.rms_deg},
        {a.stabilised_band.rms_px, b.stabilised_band.rms_px},
        {a.gyro_band.rms_deg, b.gyro_band.rms_deg},
        {a.raw.mid_rms, b.raw.mid_rms},
        {a.stabilised.mid_rms, b.stabilised.mid_rms},
    };
    for (size_t i = 0; i < std::size(figures); ++i)
        EXPECT_NEAR(figures[i].second / figures[i].first, 1.0, 0.1)
            << i << ": " << figures[i].first << " vs " << figures[i].second;
    // The turn is named as intended motion, and the angles read on through it.
    EXPECT_GT(b.intended_motion_deg[0], 170.0);
    EXPECT_LT(a.intended_motion_deg[0], 5.0);
    for (size_t j = 1; j < b.truth.size(); ++j) ASSERT_LT(std::fabs(b.truth[j].yaw - b.truth[j - 1].yaw), 5.0 * kDeg);
}

TEST(GroundTruth, BiasComesFromTheStillPartsOnly) {
    struct Case {
        const char *name;
        double shake_deg;  // 3 Hz shake after the first second
        double pan;        // rad/s added throughout
        LogBias mode;
        double expected;  // bias found on every axis
    };
    const Case cases[] = {
        {"still, then shaken", 0.5, 0.0, LogBias::still, 0.02},
        {"still throughout", 0.0, 0.0, LogBias::still, 0.02},
        {"a steady pan is no bias", 0.0, 0.3, LogBias::still, 0.0},
        {"log_bias none", 0.5, 0.0, LogBias::none, 0.0},
        {"a static log's mean", 0.0, 0.3, LogBias::mean, 0.32},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RateLog log;
        for (int k = 0; k <= 4000; ++k) {
            const double t = k / 1000.0, w = 2.0 * M_PI * 3.0;
            const double shake = t > 1.0 ? c.shake_deg * kDeg * w * std::cos(w * t) : 0.0;
            log.time.push_back(t);
            log.rate.push_back({0.02 + c.pan + shake, 0.02 + c.pan + shake, 0.02 + c.pan + shake});
        }
        const BiasEstimate e = estimate_gyro_bias(log, c.mode);
        for (double r : e.rate) EXPECT_NEAR(r, c.expected, 1e-6) << e.source;
        EXPECT_FALSE(e.source.empty());
    }
    EXPECT_THROW(log_bias_of("median"), std::invalid_argument);
}

TEST(ShakeBand, PassesTheBandAndIsThreeDecibelsDownAtItsEdges) {
    const double fs = 1000.0;
    const std::pair<double, double> cases[] = {
        {0.05, 0.0}, {0.5, M_SQRT1_2}, {4.0, 1.0}, {20.0, M_SQRT1_2}, {150.0, 0.0}};
    for (const auto &[f, gain] : cases) {
        std::vector<double> v;
        v.reserve(40000);
        for (int k = 0; k < 40000; ++k) v.push_back(std::sin(2.0 * M_PI * f * k / fs) + 0.01 * k);
        const std::vector<double> b = band_pass(v, fs, 0.5, 20.0);
        double s2 = 0.0;
        for (size_t k = 10000; k < 30000; ++k) s2 += b[k] * b[k];
        EXPECT_NEAR(std::sqrt(2.0 * s2 / 20000.0), gain, 0.03) << f << " Hz";
    }
}

// The recordings beside the project (not part of it): the raw crop's band
// residual is the camera's own shake in the band, as its gyro shows it.
TEST(GroundTruth, RealRecordingsKeepTheirShakeInTheBand) {
    const std::filesystem::path dir = std::filesystem::path(EIS_SIM_REAL_LOGS_DIR);
    if (!std::filesystem::exists(dir)) GTEST_SKIP() << "no real recordings at " << dir.string();
    const std::pair<const char *, const char *> logs[] = {{"gopro_max_heromode.gcsv", "Zxy"},
                                                          {"gopro_hero5_karma.gcsv", "ZyX"}};
    for (const auto &[name, orientation] : logs) {
        SCOPED_TRACE(name);
        const Summary s = replay(load_rate_log((dir / name).string(), LogOptions{orientation, "", "", ""}));
        EXPECT_GT(s.raw_band.rms_deg, 0.5 * s.gyro_band.rms_deg);
        EXPECT_LT(s.raw_band.rms_deg, 2.0 * s.gyro_band.rms_deg);
        EXPECT_GT(s.gyro_band.rms_deg, 0.01);
    }
}

}  // namespace
}  // namespace eis_sim
