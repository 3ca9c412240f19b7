// Row timing in the closed loop: exposure_centre against the expected
// high-pass curve over a range of shutters, and tune's recommendation.
//
// Measured with this code (eis-sim sweep and tune, dev build), action
// filter, 1 kHz gyro, 30 fps:
//   exposure_centre on, measured / expected at 3, 8, 14, 20, 25 Hz over
//     yaw, pitch and roll lies within 0.50 to 1.9 for shutters of 1, 4, 8
//     and 16 ms (the extremes: yaw at 25 Hz with 1 ms, roll at 25 Hz with
//     4 ms); with it off the 16 ms shutter reaches 23 x at 25 Hz;
//   tune, pitch at 8 and 20 Hz, offsets -1 to +6: with 2 ms the best window
//     is one sample later than the plain one (residual 0.109 against 0.118
//     at offset 0); with 8 ms three samples later (0.105 against 0.249).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "sweep.h"
#include "tune.h"

namespace eis_sim {
namespace {

// Runs as short as the fit allows: the curve and the ranking, not the digits.
SweepOptions short_runs() {
    SweepOptions o;
    o.settle_s = 0.3;
    o.min_measure_s = 1.2;
    return o;
}

// The stated bound: with exposure_centre the residual stays within this
// factor of the filter's own curve from 3 to 25 Hz, whatever the shutter.
constexpr double kCurveFactor = 2.5;

TEST(ExposureCentreSweep, FollowsTheExpectedCurveForEveryShutter) {
    Scenario s;
    s.exposure_centre = true;
    s.gyro_noise_dps = 0.0;
    SweepOptions o = short_runs();
    o.filter_modes = {EIS_FILTER_ACTION};
    o.frequencies = {3.0, 8.0, 14.0, 20.0, 25.0};
    for (double shutter : {1.0, 4.0, 8.0, 16.0}) {
        s.shutter_ms = shutter;
        for (const SweepPoint &p : run_sweep(s, o)) {
            const double ratio = p.measured / p.expected;
            EXPECT_GT(ratio, 1.0 / kCurveFactor)
                << shutter << " ms, " << axis_name(p.axis) << " " << p.frequency << " Hz: " << p.measured;
            EXPECT_LT(ratio, kCurveFactor)
                << shutter << " ms, " << axis_name(p.axis) << " " << p.frequency << " Hz: " << p.measured;
            EXPECT_FALSE(p.frame_sampling_blind);
        }
    }
}

struct TuneCase {
    double shutter_ms;
    double max_residual;  // of the recommendation
    double max_vs_plain;  // recommendation / offset 0 without the flag
};

// A camera whose timing is what the set-up says needs no offset: tune
// recommends 0 with the flag on, whatever the lowest residual of its scan
// (the filter's phase lead pulls that one, see tune.h), and still shows
// every setting.
TEST(Tune, RecommendsTheTimingWithTheFlagAndShowsEverySetting) {
    // Measured: 0.109 against 0.119 at 2 ms, 0.122 against 0.249 at 8 ms.
    const TuneCase cases[] = {{2.0, 0.15, 0.98}, {8.0, 0.15, 0.6}};
    for (const TuneCase &c : cases) {
        SCOPED_TRACE(c.shutter_ms);
        Scenario s;
        s.shutter_ms = c.shutter_ms;
        TuneOptions o;
        o.offset_min = -1;
        o.offset_max = 5;
        o.sweep = short_runs();
        o.sweep.axes = {kPitch};
        o.sweep.frequencies = {8.0, 20.0};
        const TuneResult r = run_tune(s, o);
        ASSERT_EQ(r.points.size(), 2u * 7u);

        const TunePoint *plain = nullptr, *recommended = nullptr;
        for (const TunePoint &p : r.points) {
            if (p.offset == 0 && !p.exposure_centre) plain = &p;
            if (p.offset == 0 && p.exposure_centre) recommended = &p;
        }
        ASSERT_NE(plain, nullptr);
        ASSERT_NE(recommended, nullptr);
        EXPECT_EQ(r.best_offset, 0);
        EXPECT_TRUE(r.best_exposure_centre);
        EXPECT_NEAR(r.timing_lag_ms, 0.0, 1e-9);  // the reference camera itself
        EXPECT_DOUBLE_EQ(r.best_residual, recommended->residual);
        EXPECT_LT(r.best_residual, c.max_residual);
        EXPECT_LT(r.best_residual, c.max_vs_plain * plain->residual);

        // The flag is the offset moved by half the shutter in samples at
        // 1 kHz, frame for frame: the two settings measure the same wherever
        // the offset fits the batch.
        const int shift = static_cast<int>(std::lround(c.shutter_ms / 2.0));
        for (const TunePoint &on : r.points) {
            if (!on.exposure_centre || on.offset + shift > o.offset_max) continue;
            for (const TunePoint &off : r.points) {
                if (!off.exposure_centre && off.offset == on.offset + shift) {
                    EXPECT_DOUBLE_EQ(on.residual, off.residual) << "offset " << on.offset;
                }
            }
        }
        char last[96];
        std::snprintf(last, sizeof last, "best: gyro_sample_offset=%d exposure_centre=%d residual=%.4f\n",
                      r.best_offset, r.best_exposure_centre ? 1 : 0, r.best_residual);
        const std::string table = tune_table(r);
        EXPECT_EQ(table.substr(table.rfind("best: ")), last);
    }
}

TEST(Tune, LeavesOutFrequenciesTheFrameRateHidesAndRefusesBadRanges) {
    EXPECT_TRUE(frame_sampling_blind(30.0, 30.0));
    EXPECT_TRUE(frame_sampling_blind(14.2, 30.0));
    EXPECT_TRUE(frame_sampling_blind(45.5, 30.0));
    EXPECT_FALSE(frame_sampling_blind(13.5, 30.0));
    EXPECT_FALSE(frame_sampling_blind(25.0, 30.0));
    EXPECT_FALSE(frame_sampling_blind(3.0, 30.0));

    Scenario s;
    TuneOptions o;
    o.sweep.frequencies = {15.0, 30.0};
    EXPECT_THROW(run_tune(s, o), std::runtime_error);
    o = TuneOptions{};
    o.offset_min = 3;
    o.offset_max = 2;
    EXPECT_THROW(run_tune(s, o), std::runtime_error);
    o = TuneOptions{};
    o.shutters_ms = {2.0, 40.0};  // longer than the frame
    EXPECT_THROW(run_tune(s, o), std::runtime_error);
}

}  // namespace
}  // namespace eis_sim
