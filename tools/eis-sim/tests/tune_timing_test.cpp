// The timing that tune finds: a camera whose gyro lags its picture needs the
// offset of that lag, whatever the filter prefers, and a camera that reads
// its frame out faster than the set-up says shows it in the lag across rows.
#include <gtest/gtest.h>

#include <cmath>

#include "sim_run.h"
#include "tune.h"
#include "tune_timing.h"

namespace eis_sim {
namespace {

TEST(TuneTiming, FindsTheOffsetATrueGyroLatencyNeedsAtAnyFilterScale) {
    struct Case {
        const char *name;
        double latency_ms;
        int scale;  // all three filter scales; 0: the library's defaults
        int offset;
    };
    const Case cases[] = {
        {"late_3ms_default_scales", 3.0, 0, 3},
        {"late_3ms_scale_2048", 3.0, 2048, 3},
        {"early_2ms_scale_1024", -2.0, 1024, -2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.gyro_noise_dps = 0.0;
        s.true_gyro_latency_ms = c.latency_ms;
        s.pitch_filter_scale = s.yaw_filter_scale = s.rotate_filter_scale = c.scale;
        SweepOptions band = TuneOptions::band_defaults();
        band.filter_modes = {s.filter_mode};
        const TimingEstimate e = estimate_timing(s, band);
        EXPECT_NEAR(e.lag_ms, c.latency_ms, 0.5);
        EXPECT_EQ(e.offset, c.offset);
    }
}

TEST(TuneTiming, MeasuresTheReadoutMismatchFromTheRowsLag) {
    // The set-up's line time gives a readout of 30.33 ms (the frame time
    // less the blanking); the camera's own is set apart from it, with and
    // without a latency that moves every row alike.
    struct Case {
        const char *name;
        double true_readout_ms;  // 0: as the set-up says
        double latency_ms;
        double mismatch_ms;
    };
    const Case cases[] = {
        {"matched", 0.0, 0.0, 0.0},
        {"fast_20ms", 20.0, 0.0, 20.0 - (1000.0 / 30.0 - 3.0)},
        {"fast_25ms_late_2ms", 25.0, 2.0, 25.0 - (1000.0 / 30.0 - 3.0)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.gyro_noise_dps = 0.0;
        s.true_readout_ms = c.true_readout_ms;
        s.true_gyro_latency_ms = c.latency_ms;
        SweepOptions band = TuneOptions::band_defaults();
        band.filter_modes = {s.filter_mode};
        const TimingEstimate e = estimate_timing(s, band);
        EXPECT_NEAR(e.readout_mismatch_ms, c.mismatch_ms, 0.1);
    }
}

TEST(TrueTiming, AFastGyroClockFillsTheBatchesWithMoreSamples) {
    // 1 kHz told, 1.03 kHz true: 34.33 samples a frame at 30 fps, not 33.33.
    Scenario s;
    s.motion = "vibration";
    s.duration_s = 2.0;
    s.true_gyro_rate_error_percent = 3.0;
    const auto motion = make_preset("vibration", s.preset);
    const RunResult run = run_closed_loop(s, *motion);
    int samples = 0;
    for (const FrameRecord &f : run.frame) samples += f.sample_count;
    EXPECT_NEAR(static_cast<double>(samples) / run.frames, 1030.0 / 30.0, 0.05);
}

TEST(TuneTiming, TuneRecommendsTheOffsetOfATrueLatencyOf3msAt1kHz) {
    // Where the lowest residual of the scan sat at -4 (default scales) and 0
    // (2048) for this camera without latency, the recommendation follows the
    // latency.  A short band keeps the scan small; the true readout differs
    // from what the set-up says and is reported.
    for (int scale : {0, 2048}) {
        SCOPED_TRACE(scale);
        Scenario s;
        s.gyro_noise_dps = 0.0;
        s.true_gyro_latency_ms = 3.0;
        s.true_readout_ms = 30.0;
        s.pitch_filter_scale = s.yaw_filter_scale = s.rotate_filter_scale = scale;
        TuneOptions o;
        o.offset_min = -2;
        o.offset_max = 6;
        o.sweep.frequencies = {8.0, 18.0};
        o.sweep.axes = {kPitch, kYaw};
        const TuneResult r = run_tune(s, o);
        EXPECT_NEAR(r.best_offset, 3, 1);
        EXPECT_TRUE(r.best_exposure_centre);
        EXPECT_NEAR(r.true_readout_ms, 30.0, 1e-9);
        EXPECT_NEAR(r.told_readout_ms, 1000.0 / 30.0 - 3.0, 1e-9);  // frame time less the blanking
        const std::string table = tune_table(r);
        EXPECT_NEAR(r.readout_mismatch_ms, 30.0 - r.told_readout_ms, 0.1);
        EXPECT_NE(table.find("against the 30.33 ms the set-up's line time says; the scenario's camera: 30.00 ms)"),
                  std::string::npos)
            << table;
        EXPECT_NE(table.find("best: gyro_sample_offset=" + std::to_string(r.best_offset) + " exposure_centre=1"),
                  std::string::npos)
            << table;
    }
}

}  // namespace
}  // namespace eis_sim
