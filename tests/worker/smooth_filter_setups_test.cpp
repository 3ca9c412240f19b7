// The smoothing filter of EIS_FLAG_SMOOTH_FILTER in set-ups unlike the
// simulator's default camera, driven sample by sample with scripted motion.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <vector>

#include "worker/motion_filters.h"
#include "worker/smooth_filter.h"
#include "scripted_motion.h"
#include "worker_context.h"

namespace eis_test {
namespace {

using eis::AXIS_PITCH;
using eis::AXIS_ROTATE;
using eis::AXIS_YAW;

constexpr double kDeg = M_PI / 180.0;

// What differs from one camera to the next, as far as the filter sees it.
// The room is that of a 1728x976 window in a 1920x1080 premain at a focal
// length of 1500 pixels.
struct Rig {
    int gyro_rate = 1000;
    int batch = 33;      // samples a frame
    double lsb = 131.0;  // counts per degree per second
    float corner_hz = 0.2f;
    std::array<double, 3> room = {88.0 / 1500.0, 44.0 / 1500.0, 0.0504};
};

struct Trace {
    std::vector<std::array<double, 3>> camera;      // true attitude
    std::vector<std::array<double, 3>> correction;  // what the warp receives
};

// Called before each batch with the time of its first sample, to change the
// channel mid-run as a frame's report would.
using Hook = std::function<void(eis::eis_context_t &ctx, double t)>;

// Runs `seconds` of motion through the filter in batches of rig.batch.
Trace drive(const Rig &rig, const Motion &motion, double seconds, const Hook &hook = nullptr) {
    WorkerContext w;
    eis::eis_context_t &ctx = *w;
    w.set_state_bits(EIS_FILTER_ACTION, 1, 0);
    ctx.focal_length = 1500.0f;
    ctx.eis_output_area.width = 1728;
    ctx.eis_output_area.height = 976;
    for (int a = 0; a < 3; ++a) ctx.true_room_rad[a] = static_cast<float>(rig.room[a]);
    ctx.gyro_ref.gyro_sample_rate = static_cast<uint32_t>(rig.gyro_rate);
    ctx.gyro_rad_scale = static_cast<float>(rig.gyro_rate * rig.lsb / kDeg);
    ctx.smooth_filter = true;
    ctx.smooth_corner_hz = rig.corner_hz;

    const double dt = 1.0 / rig.gyro_rate;
    const int total = static_cast<int>(seconds * rig.gyro_rate);
    ScriptedGyro gyro(motion, rig.gyro_rate, rig.lsb);
    Trace tr;
    for (int k0 = 0; k0 < total; k0 += rig.batch) {
        const int n = std::min(rig.batch, total - k0);
        if (hook) hook(ctx, k0 * dt);
        gyro.fill(ctx, k0, n, tr.camera);
        eis::filter_frame_samples(ctx);
        for (int i = 0; i < n; ++i)
            tr.correction.push_back(
                {ctx.frame_angles[i][0], ctx.frame_angles[i][1], ctx.frame_angles[i][2]});
    }
    return tr;
}

// Swings far beyond the room, under a hand's shake, on a gyro of 2000
// degrees per second full scale.  The correction the warp gets must never
// jump: over one sample it changes by no more than twice the camera's
// largest turn in a sample.
//   - How far the smoothed correction may reach is taken from the swing it
//     has made, and shrinks at once where its hold windows turn over or the
//     swing is found faster (a clamp to the new reach moved the roll
//     correction by 12 to 44 times the camera's turn in one sample).
//   - A swing of more than a hundred degrees each way took the smoothed
//     correction past half a turn, where its rotation vector flips to the
//     other side (the warp's correction went from one border to the other
//     in one sample, 4 to 17 times the camera's turn).
TEST(SmoothFilterSetups, SwingBeyondTheRoomNeverJumpsTheCorrection) {
    struct Case {
        const char *name;
        int axis;
        double amplitude_deg, hz;
    };
    const Case cases[] = {{"roll 10 deg at 0.2 Hz", AXIS_ROTATE, 10.0, 0.2},
                          {"roll 5 deg at 0.5 Hz", AXIS_ROTATE, 5.0, 0.5},
                          {"roll 20 deg at 0.5 Hz", AXIS_ROTATE, 20.0, 0.5},
                          {"yaw 120 deg at 0.5 Hz", AXIS_YAW, 120.0, 0.5},
                          {"pitch 120 deg at 1 Hz", AXIS_PITCH, 120.0, 1.0},
                          {"roll 170 deg at 1 Hz", AXIS_ROTATE, 170.0, 1.0}};
    Rig rig;
    rig.lsb = 16.4;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Trace tr = drive(
            rig,
            [&](double t, double out[3]) {
                shake(t, out);
                out[c.axis] += c.amplitude_deg * kDeg * std::sin(2 * M_PI * c.hz * t);
            },
            30.0);
        double cam_step = 0.0, out_step = 0.0;
        size_t worst = 0;
        for (size_t k = 1; k < tr.camera.size(); ++k) {
            cam_step =
                std::max(cam_step, std::fabs(tr.camera[k][c.axis] - tr.camera[k - 1][c.axis]));
            const double step = std::fabs(tr.correction[k][c.axis] - tr.correction[k - 1][c.axis]);
            if (step > out_step) out_step = step, worst = k;
        }
        EXPECT_LE(out_step, 2.0 * cam_step) << out_step / cam_step << " times, sample " << worst;
    }
}

// A zoom: a frame reports a longer focal length (EIS_INFO_EFL_UPDATE), so
// the same pixels of spare image beside the window are a smaller angle of
// yaw and pitch.  After a turn of 10 degrees, far larger than the room, the
// correction must keep inside the room the window has at the new focal
// length (at twice the focal length, 0.52 of the set-up's: it went on
// easing against the set-up's room, 1.8 times the new one, and the window
// left premain).  Roll turns the window's corners by pixels alone, so its
// room does not change with the focal length.
TEST(SmoothFilterSetups, ZoomedInFocalLengthShrinksTheYawAndPitchRoom) {
    constexpr float kSetupFocal = 1500.0f;
    for (int axis : {AXIS_YAW, AXIS_PITCH}) {
        for (float zoomed : {2.0f * kSetupFocal, 1.25f * kSetupFocal}) {
            SCOPED_TRACE(testing::Message() << "slot " << axis << ", focal length " << zoomed);
            const Rig rig;
            const double room =
                std::atan(std::tan(rig.room[axis]) * static_cast<double>(kSetupFocal / zoomed));
            const Trace tr = drive(
                rig,
                [&](double t, double out[3]) {
                    shake(t, out);
                    const double x = std::clamp((t - 3.0) / 0.2, 0.0, 1.0);
                    out[axis] += 10.0 * kDeg * x * x * (3 - 2 * x);
                },
                8.0,
                [&](eis::eis_context_t &ctx, double t) {
                    if (t == 0.0) ctx.true_room_focal_length = kSetupFocal;
                    if (t >= 2.0) ctx.focal_length = zoomed;
                });
            double used = 0.0;
            // From a frame after the zoom on.
            for (size_t k = 2100; k < tr.correction.size(); ++k)
                used = std::max(used, std::fabs(tr.correction[k][axis]) / room);
            EXPECT_GT(used, 0.9);
            EXPECT_LE(used, 1.0);
        }
    }
}

}  // namespace
}  // namespace eis_test
