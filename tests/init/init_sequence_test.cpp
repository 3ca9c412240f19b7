// The initialisation sequence as a whole: what a set-up leaves in the channel
// context, and where each failure stops it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "init/init_sequence.h"
#include "support/log_capture.h"
#include "support/setup_builder.h"

namespace {

using eis_test::Level;
namespace logs = eis_test::log_capture;

int stats_cb(eis_stats_t *, eis_frame_info_t *) { return 1; }
void sync_cb(eis_warp_cmd_t *, eis_sync_info_t *) {}
void pitch_cb(double *, const eis_gyro_sample_t *) {}
void yaw_cb(double *, const eis_gyro_sample_t *) {}
void rotate_cb(double *, const eis_gyro_sample_t *) {}

int16_t g_hor[1536];
int16_t g_ver[1536];

eis_setup_t full_setup(uint32_t channel) {
    eis_setup_t s = eis_test::default_setup(channel);
    s.eis_output = {1728, 972};
    s.eis_callback_ops.get_stats_rt = stats_cb;
    s.eis_frame_sync.func_apply_frame_sync = sync_cb;
    s.func_pitch_filter = pitch_cb;
    s.func_yaw_filter = yaw_cb;
    s.func_rotate_filter = rotate_cb;
    s.hor_table_addr = g_hor;
    s.ver_table_addr = g_ver;
    return s;
}

class InitSequence : public ::testing::Test {
protected:
    static constexpr uint32_t kChannel = 2;
    void SetUp() override { logs::clear(); }
    eis::eis_context_t &ctx() { return *eis::channel_context(kChannel); }
};

TEST_F(InitSequence, DerivedValuesOfAFullSetup) {
    eis_setup_t s = full_setup(kChannel);
    s.modes = EIS_MODES(EIS_SENSOR_GLOBAL_SHUTTER_LINEAR, EIS_FILTER_CUSTOMIZED);
    s.warp_calc_mode = 0x5A;
    s.axis_bypass = 0xFD;  // only bits 0-2 count
    s.flags = EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE | EIS_FLAG_LDC_ENABLE |
              (40u << EIS_FLAG_ADAPTIVE_MARGIN_RATIO_SHIFT);
    s.yaw_filter_scale = 7;
    s.gyro_sample_offset = -3;
    s.reserved1 = 0.1;
    // 131 counts per deg/s at 1 kHz: a gyro scale whose single-precision
    // value tells the single-precision pi (divided in double) from the exact
    // pi and from a float degree constant.
    s.gyro_lsb = 131.0;
    ASSERT_EQ(eis::init_eis(kChannel, &s), 0) << logs::dump();
    const eis::eis_context_t &c = ctx();

    EXPECT_EQ(c.channel_id, kChannel);
    EXPECT_FLOAT_EQ(c.focal_length, 1500.0f);
    EXPECT_EQ(c.gyro_rad_scale, 7505747.5f);
    EXPECT_FLOAT_EQ(c.sample_row_span, 1080.0f);

    EXPECT_EQ(c.rt_param.pitch_filter_scale, 128);
    EXPECT_EQ(c.rt_param.yaw_filter_scale, 7);
    EXPECT_EQ(c.rt_param.rotate_filter_scale, 128);
    EXPECT_EQ(c.rt_param.rt_flags,
              static_cast<uint16_t>(EIS_RT_RESTORE_VIN_FOV_AT_CLOSE | EIS_RT_LDC_ENABLE));
    for (uint8_t b : c.rt_param.reserved0) EXPECT_EQ(b, 0);

    // Only the mode copies are set: running, set_up and enabled stay clear.
    EXPECT_EQ(c.state_flags, (2u << 3) | (0x5Au << 8) | (5u << 16));
    EXPECT_EQ(c.get_stats_rt, &stats_cb);
    EXPECT_EQ(c.func_apply_frame_sync, &sync_cb);
    EXPECT_EQ(c.func_pitch_filter, &pitch_cb);
    EXPECT_EQ(c.func_yaw_filter, &yaw_cb);
    EXPECT_EQ(c.func_rotate_filter, &rotate_cb);
    EXPECT_EQ(c.gyro_sample_offset, -3);
    EXPECT_FLOAT_EQ(c.reserved1, 0.1f);
    EXPECT_EQ(c.sensor_mode, EIS_SENSOR_GLOBAL_SHUTTER_LINEAR);

    EXPECT_EQ(c.hor_table.table_addr, g_hor);
    EXPECT_EQ(c.ver_table.table_addr, g_ver);
    EXPECT_EQ(c.ver_table.cols, 31);
    EXPECT_EQ(c.warp_cmd.valid, 1);
    // Points were reset after the grids were laid out.
    EXPECT_FLOAT_EQ(c.ver_points[1][2].x, c.ver_table.col_x[2]);
    EXPECT_FLOAT_EQ(c.ver_points[1][2].y, c.ver_table.row_y[1]);

    EXPECT_FLOAT_EQ(c.pixel_pitch.x, 2.0f);
    EXPECT_FLOAT_EQ(c.pixel_pitch.y, 2.0f);
    EXPECT_FLOAT_EQ(c.efl_um, 3000.0f);
    EXPECT_NEAR(c.margin.pitch, 0.036, 1e-7);
    EXPECT_FLOAT_EQ(c.adaptive_margin_ratio, 0.4f);
    EXPECT_DOUBLE_EQ(c.frame_time_in_ms, 1000.0 / 30.0);
    EXPECT_EQ(c.lens_lut.lut_mode, 0u);
}

TEST_F(InitSequence, FilterCallbacksAreKeptOnlyInCustomisedMode) {
    for (uint8_t mode : {EIS_FILTER_ACTION, EIS_FILTER_STATIONARY}) {
        eis_setup_t s = full_setup(kChannel);
        s.modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, mode);
        ASSERT_EQ(eis::init_eis(kChannel, &s), 0);
        EXPECT_EQ(ctx().func_pitch_filter, nullptr);
        EXPECT_EQ(ctx().func_yaw_filter, nullptr);
        EXPECT_EQ(ctx().func_rotate_filter, nullptr);
        EXPECT_EQ(eis::filter_mode_of(ctx()), static_cast<uint32_t>(mode));
    }
}

TEST_F(InitSequence, SetupForgetsEverythingHeldBefore) {
    eis::eis_context_t &c = ctx();
    eis::fill_channel_context(c, 0x5C);
    eis_setup_t s = full_setup(kChannel);
    ASSERT_EQ(eis::init_eis(kChannel, &s), 0);
    EXPECT_EQ(c.user_context.pdata, nullptr);
    EXPECT_EQ(c.worker_thread, pthread_t{});
    EXPECT_EQ(c.vcoord_flags, 0u);
    EXPECT_EQ(c.state_flags & (eis::STATE_RUNNING | eis::STATE_SET_UP | eis::STATE_ENABLED), 0u);
    EXPECT_EQ(c.shutter_in_ms, 0.0);
    EXPECT_EQ(c.hor_table.rows, 0);  // laid out per frame, not at set-up
    EXPECT_EQ(c.warp_cmd.hor_spacing_codes & 0xF0, 0);
    // The locks, kept for the whole process, still work.
    EXPECT_EQ(pthread_mutex_lock(&c.state_lock), 0);
    EXPECT_EQ(pthread_mutex_lock(&c.enable_lock), 0);
    EXPECT_EQ(pthread_mutex_lock(&c.wipe_lock), 0);
    EXPECT_EQ(pthread_mutex_unlock(&c.wipe_lock), 0);
    EXPECT_EQ(pthread_mutex_unlock(&c.enable_lock), 0);
    EXPECT_EQ(pthread_mutex_unlock(&c.state_lock), 0);
}

// Each failure stops the sequence where it occurs: the steps before it have
// written their values, the steps after it have not.
TEST_F(InitSequence, FailureStopsAtItsStep) {
    struct Case {
        const char *what;
        void (*spoil)(eis_setup_t &);
        bool geometry_done;
        bool grids_done;
        bool timing_stored;
    };
    const Case cases[] = {
        {"focal length", [](eis_setup_t &s) { s.lens_focal_length = 0; }, false, false, false},
        {"grid", [](eis_setup_t &s) { s.output.width = 15873; }, true, false, false},
        {"frame rate", [](eis_setup_t &s) { s.vin_frame_rate = 0.0; }, true, true, false},
        {"blanking", [](eis_setup_t &s) { s.vin_vblank = 40.0; }, true, true, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        eis_setup_t good = full_setup(kChannel);
        ASSERT_EQ(eis::init_eis(kChannel, &good), 0);
        eis_setup_t s = full_setup(kChannel);
        k.spoil(s);
        EXPECT_EQ(eis::init_eis(kChannel, &s), -1);

        const eis::eis_context_t &c = ctx();
        EXPECT_EQ(c.channel_id, kChannel);
        EXPECT_EQ(c.focal_length != 0.0f, k.geometry_done);
        EXPECT_EQ(c.ver_table.cols == 31, k.grids_done);
        EXPECT_EQ(c.rt_param.pitch_filter_scale == 128, k.grids_done);
        EXPECT_EQ(c.frame_time_in_ms != 0.0, k.timing_stored);
        // Nothing of the later steps: no callbacks, no modes, no margins.
        EXPECT_EQ(c.get_stats_rt, nullptr);
        EXPECT_EQ(c.state_flags, 0u);
        EXPECT_EQ(c.margin.pitch, 0.0);
        EXPECT_EQ(c.efl_um, 0.0f);
    }
}

TEST_F(InitSequence, LensTablesAreBuiltOnlyInLutMode) {
    std::vector<float> radius(61);
    for (size_t i = 0; i < radius.size(); ++i) radius[i] = 10.0f * static_cast<float>(i);
    std::vector<double> mem(700, -1.0);
    eis_setup_t s = full_setup(kChannel);
    s.lut_radius.table = radius.data();
    s.lut_radius.total = 61;
    s.lut_mem_addr = mem.data();
    s.lut_mem_size = static_cast<int32_t>(mem.size() * sizeof(double));

    s.lut_mode = 0x12;  // bits 0-3 are not 1
    ASSERT_EQ(eis::init_eis(kChannel, &s), 0);
    EXPECT_EQ(ctx().lens_lut.lut_mode, 0u);
    EXPECT_EQ(mem[0], -1.0);

    s.lut_mode = 0x21;
    ASSERT_EQ(eis::init_eis(kChannel, &s), 0);
    EXPECT_EQ(ctx().lens_lut.lut_mode, 1u);
    EXPECT_EQ(ctx().lens_lut.lut_angle.total, 601);
    EXPECT_EQ(mem[0], 0.0);

    // LUT memory too small for the tables: the set-up fails.
    s.lut_mem_size = (61 + 601) * 8 - 1;
    EXPECT_EQ(eis::init_eis(kChannel, &s), -1);
    EXPECT_EQ(ctx().margin.pitch, 0.0);
}

// Every step of a set-up reports, so the messages show the order in which the
// steps ran: geometry, grids, gravity axis, timing, vibration detector, lens
// tables, margins.
TEST_F(InitSequence, StepsRunInTheirFixedOrder) {
    std::vector<float> radius(61);
    for (size_t i = 0; i < radius.size(); ++i) radius[i] = 10.0f * static_cast<float>(i);
    std::vector<double> mem(61 + 601);
    eis_setup_t s = full_setup(kChannel);
    s.lens_fov = 200.0f;
    s.gravity_axis = 7;
    s.line_time_in_ms = 0.0;
    s.lut_mode = EIS_LUT_MODE_ON;
    s.lut_radius.table = radius.data();
    s.lut_radius.total = 61;
    s.lut_mem_addr = mem.data();
    s.lut_mem_size = static_cast<int32_t>(mem.size() * sizeof(double));
    ASSERT_EQ(eis::init_eis(kChannel, &s), 0) << logs::dump();

    std::vector<std::string> steps;
    for (const eis_test::LogMessage &m : logs::messages()) {
        if (m.level == Level::trace) continue;
        if (steps.empty() || steps.back() != m.func) steps.push_back(m.func);
    }
    EXPECT_EQ(steps,
              (std::vector<std::string>{"init_warp_param", "init_warp_table_density",
                                        "filter_setup", "init_eis_timing", "init_eis_vibrate",
                                        "init_lens_lut", "init_eis_margin"}))
        << logs::dump();
}

// The public set-up accepts only an EIS output height that is a multiple of
// 8, so the 1728-wide example runs there with 976 lines.
TEST_F(InitSequence, PublicSetupRunsTheSequence) {
    eis_setup_t s = full_setup(kChannel);
    s.eis_output = {1728, 976};
    ASSERT_EQ(eis_setup_mc(kChannel, &s), 0) << logs::dump();
    const eis::eis_context_t &c = ctx();
    EXPECT_TRUE(eis::is_set_up(c));
    EXPECT_FLOAT_EQ(c.focal_length, 1500.0f);
    EXPECT_FLOAT_EQ(c.eis_output_area.top, -488.0f);
    EXPECT_NEAR(c.grid_scale_y, 976.0f / 1080.0f, 1e-7);
    EXPECT_NEAR(c.margin.pitch, 52.0 / 1500.0, 1e-7);
    EXPECT_NEAR(c.margin.yaw, 0.064, 1e-7);

    // An initialisation failure turns into -2 and leaves the channel not set up.
    s.lut_mode = EIS_LUT_MODE_ON;
    std::vector<float> radius = {0.0f, 10.0f, 20.0f};
    std::vector<double> mem(4);
    s.lut_radius.table = radius.data();
    s.lut_radius.total = 3;
    s.lut_mem_addr = mem.data();
    s.lut_mem_size = static_cast<int32_t>(mem.size() * sizeof(double));
    EXPECT_EQ(eis_setup_mc(kChannel, &s), -2);
    EXPECT_FALSE(eis::is_set_up(c));
    EXPECT_TRUE(logs::contains(Level::error, "init_lens_lut",
                               "Channel 2: LUT memory of 32 bytes is too small: lut_radius.total 3 "
                               "and lut_angle.total 21 need 192 bytes.\n"))
        << logs::dump();
}

}  // namespace
