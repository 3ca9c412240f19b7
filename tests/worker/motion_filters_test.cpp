// Motion filters and angle samples: the bias mean, the integration, the decay
// and adaptive window of the action filter, bypass, overflow reset, the
// customised callbacks, the vibration feed, and the conversion of the window
// into angle samples.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "common/numeric.h"
#include "support/fake_app.h"
#include "support/log_capture.h"
#include "worker/motion_filters.h"
#include "worker/statistics.h"
#include "worker_context.h"

namespace eis_test {
namespace {

using eis::AXIS_PITCH;
using eis::AXIS_ROTATE;
using eis::AXIS_YAW;
using eis::eis_context_t;

// A batch of n identical samples; rates and offsets in counts.
void fill_batch(eis_context_t &ctx, int n, int16_t yaw, int16_t pitch, int16_t rotate) {
    ctx.sample_count = static_cast<uint16_t>(n);
    ctx.stats.sample_count = static_cast<uint32_t>(n);
    for (int i = 0; i < n; ++i) {
        ctx.stats.samples[i].counter = static_cast<uint32_t>(i);
        ctx.stats.samples[i].gyro_z = yaw;
        ctx.stats.samples[i].gyro_y = pitch;
        ctx.stats.samples[i].gyro_x = rotate;
    }
}

void set_offsets(eis_context_t &ctx, int16_t yaw, int16_t pitch, int16_t rotate) {
    ctx.gyro_ref.gyro_shift.gyro_z = yaw;
    ctx.gyro_ref.gyro_shift.gyro_y = pitch;
    ctx.gyro_ref.gyro_shift.gyro_x = rotate;
}

void set_windows(eis_context_t &ctx, uint16_t yaw, uint16_t pitch, uint16_t rotate) {
    ctx.rt_param.yaw_filter_scale = yaw;
    ctx.rt_param.pitch_filter_scale = pitch;
    ctx.rt_param.rotate_filter_scale = rotate;
}

TEST(StationaryFilter, BiasMeanAndIntegratedAngle) {
    WorkerContext w;
    eis_context_t &ctx = *w;
    w.set_state_bits(EIS_FILTER_STATIONARY, 1, 0);
    const int n = 50;
    // yaw: r - s = 8 with window 4; pitch: window 1; rotate: window 0.
    fill_batch(ctx, n, 10, 7, 9);
    set_offsets(ctx, 2, 2, 2);
    set_windows(ctx, 4, 1, 0);

    eis::filter_frame_samples(ctx);

    // Mean after k samples d (1 - q^k), q = (w - 1) / w; each increment is
    // what the mean has not yet absorbed, so the angle converges to
    // (d / g) q / (1 - q).
    const double d = 8.0, q = 0.75, g = 100.0;
    for (int k = 1; k <= n; ++k) {
        const double qk = std::pow(q, k);
        ASSERT_NEAR(ctx.frame_angles[k - 1][AXIS_YAW], d / g * q * (1 - qk) / (1 - q), 1e-12)
            << "sample " << k;
    }
    EXPECT_NEAR(ctx.rate_mean[AXIS_YAW], d * (1 - std::pow(q, n)), 1e-12);
    // A window of 1 puts the whole offset-corrected rate into the mean at
    // once, so nothing is integrated.
    EXPECT_EQ(ctx.rate_mean[AXIS_PITCH], 5.0);
    EXPECT_EQ(ctx.filter_angle[AXIS_PITCH], 0.0);
    // A window of 0 stands for the default 128, as in the set-up record.
    EXPECT_NEAR(ctx.rate_mean[AXIS_ROTATE], 7.0 * (1 - std::pow(127.0 / 128.0, n)), 1e-12);
    EXPECT_NE(ctx.frame_angles[n - 1][AXIS_ROTATE], 0.0);
}

TEST(StationaryFilter, BypassedAxisKeepsItsValueAndRateAtOffsetStaysAtRest) {
    WorkerContext w;
    eis_context_t &ctx = *w;
    w.set_state_bits(EIS_FILTER_STATIONARY, 1, EIS_BYPASS_ROTATE);
    fill_batch(ctx, 20, 3, 3, 40);
    set_offsets(ctx, 3, 3, 0);
    set_windows(ctx, 64, 128, 128);
    ctx.filter_angle[AXIS_ROTATE] = 0.3;

    eis::filter_frame_samples(ctx);

    for (int k = 0; k < 20; ++k) {
        ASSERT_EQ(ctx.frame_angles[k][AXIS_ROTATE], 0.3);
        ASSERT_EQ(ctx.frame_angles[k][AXIS_YAW], 0.0);
        ASSERT_EQ(ctx.frame_angles[k][AXIS_PITCH], 0.0);
    }
    EXPECT_EQ(ctx.rate_mean[AXIS_ROTATE], 0.0);
    EXPECT_EQ(ctx.rate_mean[AXIS_YAW], 0.0);
}

// Margins far away so that the adaptive window stays near its setting.
void wide_margins(eis_context_t &ctx) {
    ctx.margin = {1.0, 1.0, 1.0};
    ctx.adaptive_margin_ratio = 0.5f;
}

TEST(ActionFilter, DecaysBy2047Over2048PlusFedForwardDelta) {
    WorkerContext w;
    eis_context_t &ctx = *w;
    w.set_state_bits(EIS_FILTER_ACTION, 1, 0);
    wide_margins(ctx);
    const int n = 100;
    fill_batch(ctx, n, 5, 5, 5);
    set_offsets(ctx, 5, 5, 5);
    set_windows(ctx, 64, 128, 128);
    ctx.filter_angle[AXIS_YAW] = 0.01;
    ctx.filter_angle[AXIS_PITCH] = 0.01;
    ctx.first_angle_delta[AXIS_PITCH] = 0.002;

    eis::filter_frame_samples(ctx);

    // a_k = q a_(k-1) + delta / 2048 with q = 2047 / 2048, whose fixed point
    // is delta itself.
    const double q = 2047.0 / 2048.0;
    for (int k = 1; k <= n; ++k) {
        const double qk = std::pow(q, k);
        ASSERT_NEAR(ctx.frame_angles[k - 1][AXIS_YAW], 0.01 * qk, 1e-15);
        ASSERT_NEAR(ctx.frame_angles[k - 1][AXIS_PITCH], 0.01 * qk + 0.002 * (1 - qk), 1e-15);
    }
    EXPECT_EQ(ctx.rate_mean[AXIS_YAW], 0.0);
    EXPECT_EQ(ctx.frame_angles[n - 1][AXIS_ROTATE], 0.0);
}

TEST(ActionFilter, FedForwardDeltaFollowsEachAxisOwnMotion) {
    // first_angle_delta holds the change of the first angle sample, whose
    // roll is the filter's roll inverted: a filter roll that rose by 0.002
    // is a delta of -0.002.  Every axis then carries its own rise forward.
    WorkerContext w;
    eis_context_t &ctx = *w;
    w.set_state_bits(EIS_FILTER_ACTION, 1, 0);
    wide_margins(ctx);
    const int n = 100;
    fill_batch(ctx, n, 5, 5, 5);
    set_offsets(ctx, 5, 5, 5);
    set_windows(ctx, 64, 128, 128);
    for (int axis : {AXIS_YAW, AXIS_PITCH, AXIS_ROTATE}) ctx.filter_angle[axis] = 0.01;
    ctx.first_angle_delta[AXIS_YAW] = 0.002;
    ctx.first_angle_delta[AXIS_PITCH] = 0.002;
    ctx.first_angle_delta[AXIS_ROTATE] = -0.002;

    eis::filter_frame_samples(ctx);

    const double q = 2047.0 / 2048.0;
    for (int k = 1; k <= n; ++k) {
        const double want = 0.01 * std::pow(q, k) + 0.002 * (1 - std::pow(q, k));
        for (int axis : {AXIS_YAW, AXIS_PITCH, AXIS_ROTATE})
            ASSERT_NEAR(ctx.frame_angles[k - 1][axis], want, 1e-15) << "axis " << axis;
    }
}

TEST(ActionFilter, BiasWindowShrinksTowardTheMargin) {
    WorkerContext w;
    eis_context_t &ctx = *w;
    w.set_state_bits(EIS_FILTER_ACTION, 1, 0);
    ctx.margin = {0.1, 0.1, 0.1};  // pitch, yaw, rotate
    ctx.adaptive_margin_ratio = 0.5f;
    ctx.gyro_rad_scale = 1e6f;  // tiny increments: the angles barely move
    fill_batch(ctx, 2, 4, 4, 4);
    set_windows(ctx, 64, 64, 64);
    // Yaw sits below its limit 0.05; rotate above its halved limit 0.025.
    ctx.filter_angle[AXIS_YAW] = 0.03;
    ctx.filter_angle[AXIS_ROTATE] = 0.03;

    eis::action_mode_filter(ctx, ctx.stats);

    // First sample: the configured window 64 on every axis.  Second sample:
    // yaw 64 * (0.1 - 0.02999) / 0.1 = 44.8 -> 44; pitch, almost at rest,
    // 63.99 -> 63; rotate beyond its limit -> 8.
    const double d = 4.0, m1 = d / 64.0;
    EXPECT_DOUBLE_EQ(ctx.rate_mean[AXIS_YAW], (43.0 * m1 + d) / 44.0);
    EXPECT_DOUBLE_EQ(ctx.rate_mean[AXIS_PITCH], (62.0 * m1 + d) / 63.0);
    EXPECT_DOUBLE_EQ(ctx.rate_mean[AXIS_ROTATE], (7.0 * m1 + d) / 8.0);
}

TEST(ActionFilter, BypassedAxisIsZeroAndKeepsItsMean) {
    WorkerContext w;
    eis_context_t &ctx = *w;
    w.set_state_bits(EIS_FILTER_ACTION, 1, EIS_BYPASS_ROTATE | EIS_BYPASS_PITCH);
    wide_margins(ctx);
    fill_batch(ctx, 10, 9, 9, 9);
    set_windows(ctx, 64, 128, 128);
    ctx.filter_angle[AXIS_ROTATE] = 0.3;
    ctx.rate_mean[AXIS_ROTATE] = 1.5;

    eis::filter_frame_samples(ctx);

    for (int k = 0; k < 10; ++k) {
        ASSERT_EQ(ctx.frame_angles[k][AXIS_ROTATE], 0.0);
        ASSERT_EQ(ctx.frame_angles[k][AXIS_PITCH], 0.0);
        ASSERT_NE(ctx.frame_angles[k][AXIS_YAW], 0.0);
    }
    EXPECT_EQ(ctx.rate_mean[AXIS_ROTATE], 1.5);
    EXPECT_EQ(ctx.rate_mean[AXIS_PITCH], 0.0);
}

TEST(Filters, NonFiniteAngleResetsMeanAndAngle) {
    for (uint32_t mode : {uint32_t{EIS_FILTER_ACTION}, uint32_t{EIS_FILTER_STATIONARY}}) {
        SCOPED_TRACE(mode);
        WorkerContext w;
        eis_context_t &ctx = *w;
        w.set_state_bits(mode, 1, 0);
        wide_margins(ctx);
        ctx.gyro_rad_scale = 0.0f;  // every increment infinite (or 0 / 0)
        fill_batch(ctx, 5, 7, 0, -7);
        set_windows(ctx, 64, 64, 64);
        ctx.filter_angle[AXIS_PITCH] = 0.2;

        eis::filter_frame_samples(ctx);

        for (int axis : {AXIS_YAW, AXIS_PITCH, AXIS_ROTATE}) {
            EXPECT_EQ(ctx.filter_angle[axis], 0.0) << axis;
            EXPECT_EQ(ctx.rate_mean[axis], 0.0) << axis;
            EXPECT_EQ(ctx.frame_angles[4][axis], 0.0) << axis;
        }
    }
}

// Customised filters: one recorder for the three callbacks.
struct CallRecord {
    char axis;
    const double *angle;
    uint32_t counter;
    uint32_t quiet_seen;  // vibration quiet count of pitch at call time
};
std::vector<CallRecord> g_calls;
const eis_context_t *g_ctx = nullptr;

template <char Axis>
void record_filter(double *angle, const eis_gyro_sample_t *sample) {
    g_calls.push_back({Axis, angle, sample->counter, g_ctx->vib_state.quiet_count[0]});
    *angle = (Axis == 'y' ? 1.0 : Axis == 'p' ? 2.0 : 3.0) * 100.0 + sample->counter;
}

TEST(CustomizedFilter, CallsYawPitchRotateOnTheirSlotsAfterTheVibrationDetector) {
    WorkerContext w;
    eis_context_t &ctx = *w;
    w.set_state_bits(EIS_FILTER_CUSTOMIZED, 1, EIS_BYPASS_YAW);  // bypass does not apply
    ctx.func_yaw_filter = record_filter<'y'>;
    ctx.func_pitch_filter = record_filter<'p'>;
    ctx.func_rotate_filter = record_filter<'r'>;
    ctx.vib_state.control = eis::VIB_DETECT_ENABLE;
    fill_batch(ctx, 3, 0, 0, 0);
    g_calls.clear();
    g_ctx = &ctx;

    eis::filter_frame_samples(ctx);

    ASSERT_EQ(g_calls.size(), 9u);
    const char order[3] = {'y', 'p', 'r'};
    const int slot[3] = {AXIS_YAW, AXIS_PITCH, AXIS_ROTATE};
    for (int i = 0; i < 3; ++i) {
        for (int a = 0; a < 3; ++a) {
            const CallRecord &c = g_calls[i * 3 + a];
            EXPECT_EQ(c.axis, order[a]);
            EXPECT_EQ(c.angle, &ctx.filter_angle[slot[a]]);
            EXPECT_EQ(c.counter, static_cast<uint32_t>(i));
            // The detector has already seen this sample.
            EXPECT_EQ(c.quiet_seen, static_cast<uint32_t>(i + 1));
        }
        EXPECT_EQ(ctx.frame_angles[i][AXIS_YAW], 100.0 + i);
        EXPECT_EQ(ctx.frame_angles[i][AXIS_PITCH], 200.0 + i);
        EXPECT_EQ(ctx.frame_angles[i][AXIS_ROTATE], 300.0 + i);
    }
}

TEST(Filters, VibrationDetectorSeesEverySampleInEveryModeWhenOn) {
    for (uint32_t mode : {0u, 1u, 2u, 7u}) {
        for (bool on : {true, false}) {
            SCOPED_TRACE(std::to_string(mode) + (on ? " on" : " off"));
            WorkerContext w;
            eis_context_t &ctx = *w;
            w.set_state_bits(mode, 1, 0);
            wide_margins(ctx);
            ctx.func_yaw_filter = record_filter<'y'>;
            ctx.func_pitch_filter = record_filter<'p'>;
            ctx.func_rotate_filter = record_filter<'r'>;
            g_ctx = &ctx;
            ctx.vib_state.control = on ? eis::VIB_DETECT_ENABLE : 0;
            set_windows(ctx, 64, 64, 64);
            fill_batch(ctx, 37, 0, 0, 0);
            eis::filter_frame_samples(ctx);
            EXPECT_EQ(ctx.vib_state.quiet_count[0], on ? 37u : 0u);
        }
    }
}

TEST(AngleSamples, TwoSamplesSpanTheVinWithRotateInverted) {
    WorkerContext w;
    eis_context_t &ctx = *w;
    ctx.vin_area.top = -540.0f;
    ctx.sample_row_span = 1080.0f;
    ctx.window_count = 2;
    const double win[2][3] = {{0.01, -0.02, 0.1}, {0.03, 0.04, -0.05}};
    for (int i = 0; i < 2; ++i)
        for (int a = 0; a < 3; ++a) ctx.window_angles[i][a] = win[i][a];
    log_capture::clear();

    ASSERT_EQ(eis::update_angle_param(ctx), 0);

    EXPECT_EQ(ctx.angle_sample_count, 2);
    EXPECT_EQ(ctx.angle_samples[0].row, -540.0f);
    EXPECT_EQ(ctx.angle_samples[1].row, 540.0f);
    const eis::angle_sample_t &s = ctx.angle_samples[0];
    EXPECT_EQ(s.yaw.angle, 0.01);
    EXPECT_EQ(s.pitch.angle, -0.02);
    EXPECT_EQ(s.rotate.angle, -0.1);
    EXPECT_EQ(s.rotate.angle_deg, -0.1 * 180.0 / 3.141592502593994);
    EXPECT_EQ(s.rotate.sin_a, std::sin(-0.1f));
    EXPECT_EQ(s.rotate.cos_a, std::cos(-0.1f));
    EXPECT_EQ(s.rotate.tan_a, std::tan(-0.1f));
    EXPECT_EQ(s.pitch.tan_a, std::tan(-0.02f));
    EXPECT_EQ(s.yaw.valid & 7, 7);
    EXPECT_EQ(s.pitch.valid & 7, 7);
    EXPECT_EQ(s.rotate.valid & 7, 7);
    EXPECT_EQ(ctx.angle_samples[1].rotate.angle, 0.05);

    EXPECT_EQ(log_capture::texts_of("update_angle_param"),
              (std::vector<std::string>{
                  "EIS correction is NOT guaranteed under current sensor timing(VB/line time).  "
                  "Too few gyro sample count 2 for one frame active window.\n",
                  "Channel 0: angle (radain): pitch -0.020000, yaw 0.010000, rotate -0.100000\n",
                  "Channel 0: angle (degree): pitch -1.145916, yaw 0.572958, rotate -5.729578\n"}));

    // The change of the first sample is fed forward to the action filter.
    EXPECT_EQ(ctx.first_angle_delta[AXIS_ROTATE], -0.1);
    ctx.window_angles[0][AXIS_ROTATE] = 0.25;
    ctx.window_angles[0][AXIS_YAW] = 0.5;
    ASSERT_EQ(eis::update_angle_param(ctx), 0);
    EXPECT_DOUBLE_EQ(ctx.first_angle_delta[AXIS_ROTATE], -0.25 - -0.1);
    EXPECT_DOUBLE_EQ(ctx.first_angle_delta[AXIS_YAW], 0.5 - 0.01);
    EXPECT_EQ(ctx.first_angle_delta[AXIS_PITCH], 0.0);
    EXPECT_EQ(ctx.prev_first_angle[AXIS_ROTATE], -0.25);
}

TEST(AngleSamples, RowsSpreadEvenlyAndShortWindows) {
    WorkerContext w;
    eis_context_t &ctx = *w;
    ctx.vin_area.top = -540.0f;
    ctx.sample_row_span = 1080.0f;

    ctx.window_count = 7;
    log_capture::clear();
    ASSERT_EQ(eis::update_angle_param(ctx), 0);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(ctx.angle_samples[i].row, -540.0f + i * 180.0f);
    EXPECT_TRUE(log_capture::find(Level::error, "update_angle_param").empty());
    EXPECT_EQ(log_capture::texts_of("update_angle_param").size(), 2u);  // only the angle lines

    ctx.window_count = 6;
    log_capture::clear();
    ASSERT_EQ(eis::update_angle_param(ctx), 0);
    EXPECT_TRUE(log_capture::contains(
        Level::debug, "update_angle_param",
        "EIS correction is NOT guaranteed under current sensor timing(VB/line time).  Too few gyro "
        "sample count 6 for one frame active window.\n"));

    ctx.window_count = 1;
    ctx.angle_sample_count = 6;
    log_capture::clear();
    EXPECT_EQ(eis::update_angle_param(ctx), -1);
    EXPECT_EQ(log_capture::texts_of("update_angle_param"),
              (std::vector<std::string>{
                  "EIS correction is NOT guaranteed under current sensor timing(VB/line time).  "
                  "Too few gyro sample count 1 for one frame active window.\n",
                  "Too few gyro sample for EIS.\n"}));
    EXPECT_EQ(log_capture::find(Level::error, "update_angle_param").size(), 1u);
    EXPECT_EQ(ctx.angle_sample_count, 6);  // the dropped frame leaves the samples alone
}

// Filter scales of 0 handed back in a frame's rt_param mean the defaults, as
// they do in the set-up record: the same frames give the same commands as
// with the defaults written out.
TEST(FilterScalesPerFrame, ZeroMeansTheDefault) {
    for (uint8_t mode : {EIS_FILTER_ACTION, EIS_FILTER_STATIONARY}) {
        SCOPED_TRACE(static_cast<int>(mode));
        FakeApp app(2);
        app.setup().modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, mode);
        std::vector<ScriptedFrame> frames[2] = {panning_frames(4, 300), panning_frames(4, 300)};
        const uint16_t scales[2][3] = {{128, 64, 128}, {0, 0, 0}};  // pitch, yaw, rotate
        std::vector<RecordedSync> runs[2];
        for (int run = 0; run < 2; ++run) {
            for (ScriptedFrame &f : frames[run]) {
                eis_rt_param_t rt{};
                rt.pitch_filter_scale = scales[run][0];
                rt.yaw_filter_scale = scales[run][1];
                rt.rotate_filter_scale = scales[run][2];
                f.rt_param = rt;
            }
            runs[run] = app.run_frames(frames[run]);
            ASSERT_EQ(runs[run].size(), 4u) << log_capture::dump();
        }
        EXPECT_EQ(first_difference(runs[0], runs[1]), "");
    }
}

}  // namespace
}  // namespace eis_test
