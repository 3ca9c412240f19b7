// The true room of the crop: worked out by hand for a camera whose window
// edges follow closed forms, and checked against the window a running
// channel actually refuses.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>

#include "channel/context.h"
#include "init/init_sequence.h"
#include "support/fake_app.h"
#include "support/log_capture.h"
#include "support/setup_builder.h"

namespace {

using eis::AXIS_PITCH;
using eis::AXIS_ROTATE;
using eis::AXIS_YAW;

const char *axis_name(int axis) {
    return axis == AXIS_YAW ? "yaw" : axis == AXIS_PITCH ? "pitch" : "roll";
}

// premain 1920x1080 with the optical centre in the middle, output and EIS
// output 1600x896 (grid scale 1: the grid's outer points lie on x = +-800,
// y = +-448), a 40 mm lens on 20 um cells (f = 2000 px, and beyond the
// distortion model's 35 mm, so the lens-preserving mapping is a plain
// pinhole), LDC off.
eis_setup_t pinhole_setup() {
    eis_setup_t s = eis_test::default_setup(0);
    s.vin_cell = {20.0, 20.0};
    s.lens_focal_length = 40000;
    s.output = {1600, 896};
    s.eis_output = {1600, 896};
    return s;
}

TEST(TrueRoom, PinholeCameraByHand) {
    // With f = 2000 and the box edges of the outer grid points:
    // - yaw t = tan(a): columns go to (x + f t) / (1 - x t / f), rows stay.
    //   The window keeps fitting until the right edge passes 960: at that
    //   angle the left edge -648.4 aligns to -656 and the 1616 columns from
    //   there end on 960.  t = 160 / (2000 + 800 * 960 / 2000).
    // - pitch t = tan(a): rows go to (y + f t) / (1 - y t / f).  The top is
    //   aligned half a row early, so the top reaching -535.5 (aligned -536,
    //   the last multiple of 8 inside) binds before the bottom reaching 536:
    //   (-448 - f u) / (1 - 448 u / f) = -535.5 for t = -u.
    // - roll a: the corners turn; the top -448 cos a - 800 sin a reaches
    //   -535.5 long before the right edge 800 cos a + 448 sin a reaches 960.
    const double yaw = std::atan(160.0 / (2000.0 + 800.0 * 960.0 / 2000.0));
    const double pitch = std::atan(87.5 / (2000.0 + 535.5 * 448.0 / 2000.0));
    const double roll = std::asin(535.5 / std::hypot(448.0, 800.0)) - std::atan2(448.0, 800.0);

    const eis_setup_t s = pinhole_setup();
    ASSERT_EQ(eis::init_eis(0, &s), 0) << eis_test::log_capture::dump();
    const eis::eis_context_t &ctx = *eis::channel_context(0);
    ASSERT_FLOAT_EQ(ctx.focal_length, 2000.0f);
    EXPECT_NEAR(ctx.true_room_rad[AXIS_YAW], yaw, 1e-5);
    EXPECT_NEAR(ctx.true_room_rad[AXIS_PITCH], pitch, 1e-5);
    EXPECT_NEAR(ctx.true_room_rad[AXIS_ROTATE], roll, 1e-5);
    // The action filter's margins: the spare border for pitch and yaw, the
    // true room for roll.
    EXPECT_NEAR(ctx.margin.pitch, 92.0 / 2000.0, 1e-7);
    EXPECT_NEAR(ctx.margin.yaw, 160.0 / 2000.0, 1e-7);
    EXPECT_EQ(ctx.margin.rotate, static_cast<double>(ctx.true_room_rad[AXIS_ROTATE]));

    // The measurement leaves nothing behind for the first frame.
    EXPECT_EQ(ctx.angle_sample_count, 0);
    for (const auto &row : ctx.ver_points)
        for (const eis::ver_point_t &p : row) ASSERT_EQ(p.src_y, 0.0f);
    for (const auto &row : ctx.hor_points)
        for (const eis::hor_point_t &p : row) ASSERT_TRUE(p.src_x == 0.0f && p.src_y == 0.0f);
}

// ---------------------------------------------------------------------------
// A running channel: customised filters hold the angle the frame names
// (gyro_z of its samples picks an entry of g_angles) on one axis.
// ---------------------------------------------------------------------------

std::atomic<int> g_axis{AXIS_YAW};
double g_angles[16];

double angle_of(const eis_gyro_sample_t *s, int axis) {
    return g_axis.load() == axis ? g_angles[s->gyro_z & 15] : 0.0;
}
void yaw_filter(double *a, const eis_gyro_sample_t *s) { *a = angle_of(s, AXIS_YAW); }
void pitch_filter(double *a, const eis_gyro_sample_t *s) { *a = angle_of(s, AXIS_PITCH); }
void rotate_filter(double *a, const eis_gyro_sample_t *s) { *a = angle_of(s, AXIS_ROTATE); }

struct Camera {
    const char *what;
    eis_setup_t setup;
};

TEST(TrueRoom, RunningChannelRefusesTheWindowJustBeyondIt) {
    eis_setup_t ldc_on = eis_test::default_setup(0);
    ldc_on.flags |= EIS_FLAG_LDC_ENABLE;
    eis_setup_t off_centre = eis_test::default_setup(0);
    off_centre.opt_center = {900.0f, 520.0f};
    eis_setup_t threads = pinhole_setup();
    threads.warp_calc_mode = EIS_WARP_CALC_HALF_GRID_THREADS;
    const Camera cameras[] = {
        {"equidistant lens, LDC off", eis_test::default_setup(0)},
        {"equidistant lens, LDC on", ldc_on},
        {"optical centre off the middle", off_centre},
        {"pinhole lens, half-grid threads", threads},
    };
    // Just inside and just beyond the room, in both directions.
    const double below = 1.0 - 1e-4;
    const double beyond = 1.0 + 1e-4;
    for (const Camera &cam : cameras) {
        for (int axis : {AXIS_YAW, AXIS_PITCH, AXIS_ROTATE}) {
            SCOPED_TRACE(std::string(cam.what) + ", " + axis_name(axis));
            eis_test::FakeApp app(0);
            eis_setup_t &s = app.setup();
            const eis_setup_t keep = s;
            s = cam.setup;
            s.hor_table_addr = keep.hor_table_addr;
            s.ver_table_addr = keep.ver_table_addr;
            s.eis_callback_ops = keep.eis_callback_ops;
            s.eis_frame_sync = keep.eis_frame_sync;
            s.modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, EIS_FILTER_CUSTOMIZED);
            s.func_yaw_filter = yaw_filter;
            s.func_pitch_filter = pitch_filter;
            s.func_rotate_filter = rotate_filter;
            g_axis = axis;
            ASSERT_EQ(app.do_setup(), 0) << eis_test::log_capture::dump();
            const eis::eis_context_t &ctx = *eis::channel_context(0);
            const double room = ctx.true_room_rad[axis];
            ASSERT_GT(room, 0.0);
            g_angles[0] = room * below;
            g_angles[1] = -room * below;
            g_angles[2] = room * beyond;
            g_angles[3] = -room * beyond;

            ASSERT_EQ(app.enable(1), 0);
            ASSERT_EQ(app.open(), 0);
            const auto alarms = [&] { return eis::shared_load(ctx.frame_counters.margin_alarm); };
            bool refused[4] = {};
            for (int k = 0; k < 4; ++k) {
                const uint64_t before = alarms();
                app.push(eis_test::make_frame(static_cast<uint32_t>(1000 + 33 * k), 33, 0, 0,
                                              static_cast<int16_t>(k), 1.0f,
                                              static_cast<uint32_t>(33 * k)));
                ASSERT_TRUE(app.wait_processed(static_cast<size_t>(k + 1)));
                refused[k] = alarms() != before;
            }
            EXPECT_EQ(app.close(), 0);
            EXPECT_FALSE(refused[0]) << "refused just inside the room, +";
            EXPECT_FALSE(refused[1]) << "refused just inside the room, -";
            // The room is the nearer of the two directions.
            EXPECT_TRUE(refused[2] || refused[3]) << "accepted beyond the room " << room;
        }
    }
}

}  // namespace
