// The smoothing filter of EIS_FLAG_SMOOTH_FILTER, driven sample by sample
// with scripted camera motion: a steady view under shake, a pan followed and
// a pan's stop met without a swing back, the room held on a turn larger than
// it, slow swings that fill the room or are larger than it followed without
// shake of the filter's own, a walk's sway taken out where it needs more room
// than there is, the same result at 1 and 2 kHz, and a gyro bias that does
// not walk the view to the border.
#include <gtest/gtest.h>

#include <algorithm>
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
// Counts per degree per second: 250 degrees per second fit the 16-bit counts.
constexpr double kLsb = 131.0;
// Samples of one 30 fps frame at 1 kHz.
constexpr size_t kFrame = 33;

struct Trace {
    std::vector<double> t;
    std::vector<std::array<double, 3>> camera;      // true attitude
    std::vector<std::array<double, 3>> correction;  // filter output
    double room[3] = {};
};

// The default camera of the simulator: premain 1920x1080, window 1728x976,
// focal length 1500 pixels.
void set_up_camera(eis::eis_context_t &ctx, int gyro_rate) {
    ctx.focal_length = 1500.0f;
    ctx.eis_output_area.width = 1728;
    ctx.eis_output_area.height = 976;
    // The true room of that window: 88 columns and 44 rows of premain left
    // beside the aligned window, roll swinging its 872-pixel half width.
    ctx.true_room_rad[AXIS_YAW] = static_cast<float>(88.0 / 1500.0);
    ctx.true_room_rad[AXIS_PITCH] = static_cast<float>(44.0 / 1500.0);
    ctx.true_room_rad[AXIS_ROTATE] = static_cast<float>(std::atan(44.0 / 872.0));
    ctx.gyro_ref.gyro_sample_rate = static_cast<uint32_t>(gyro_rate);
    ctx.gyro_rad_scale = static_cast<float>(gyro_rate * kLsb / kDeg);
    ctx.smooth_filter = true;
    ctx.smooth_corner_hz = 0.2f;
}

// Runs `seconds` of motion through the filter in 30 fps batches.
Trace drive(const Motion &motion, double seconds, int gyro_rate) {
    WorkerContext w;
    eis::eis_context_t &ctx = *w;
    w.set_state_bits(EIS_FILTER_ACTION, 1, 0);
    set_up_camera(ctx, gyro_rate);
    Trace tr;
    eis::smooth_room(ctx, tr.room);

    const double dt = 1.0 / gyro_rate;
    const int per_frame = gyro_rate / 30;
    const int total = static_cast<int>(seconds * gyro_rate);
    ScriptedGyro gyro(motion, gyro_rate, kLsb);
    for (int k0 = 0; k0 < total; k0 += per_frame) {
        const int n = std::min(per_frame, total - k0);
        gyro.fill(ctx, k0, n, tr.camera);
        for (int i = 0; i < n; ++i) tr.t.push_back((k0 + i + 1) * dt);
        eis::filter_frame_samples(ctx);
        for (int i = 0; i < n; ++i)
            tr.correction.push_back(
                {ctx.frame_angles[i][0], ctx.frame_angles[i][1], ctx.frame_angles[i][2]});
    }
    return tr;
}

// The view the warp shows: the camera less the correction (small angles).
double view(const Trace &tr, size_t k, int axis) {
    return tr.camera[k][axis] - tr.correction[k][axis];
}

// How much of the vertical room the correction takes in sample k: roll
// turns the window's ends up and down, so it shares that room with pitch.
double vertical_room_use(const Trace &tr, size_t k) {
    const auto &cr = tr.correction[k];
    return std::fabs(cr[AXIS_PITCH]) / tr.room[AXIS_PITCH] +
           std::fabs(cr[AXIS_ROTATE]) / tr.room[AXIS_ROTATE];
}

double peak_to_peak(const Trace &tr, int axis, double from_s, bool of_view) {
    double lo = 1e9, hi = -1e9;
    for (size_t k = 0; k < tr.t.size(); ++k) {
        if (tr.t[k] < from_s) continue;
        const double v = of_view ? view(tr, k, axis) : tr.camera[k][axis];
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return hi - lo;
}

TEST(SmoothFilter, ShakeIsRemovedFromAHeldView) {
    const Trace tr = drive(shake, 14.0, 1000);
    for (int axis : {AXIS_YAW, AXIS_PITCH, AXIS_ROTATE}) {
        SCOPED_TRACE(axis);
        // After the start has settled (the view begins on the camera).
        const double raw = peak_to_peak(tr, axis, 10.0, false);
        const double kept = peak_to_peak(tr, axis, 10.0, true);
        EXPECT_GT(raw, 0.55 * kDeg);
        // A 0.2 Hz critically damped low-pass keeps (0.2 / 3.1)^2 of a
        // 3.1 Hz shake, 0.4 %; with what is left of the view's settling from
        // its start, the view moves by less than 2 % of the shake.
        EXPECT_LT(kept, 0.02 * raw);
    }
}

// A turn of 10 degrees in 0.1 s on one axis, far larger than its room, then
// held.  The correction stays inside the room on every sample, it never
// moves faster than the camera (no frame worse than no stabilisation), and
// afterwards the view settles on the camera's new attitude.
TEST(SmoothFilter, RoomIsNeverExceededOnAStepLargerThanIt) {
    struct Case {
        const char *name;
        int axis;
    };
    const Case cases[] = {{"yaw", AXIS_YAW}, {"pitch", AXIS_PITCH}, {"roll", AXIS_ROTATE}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Trace tr = drive(
            [&](double t, double out[3]) {
                shake(t, out);
                const double x = std::clamp((t - 2.0) / 0.1, 0.0, 1.0);
                out[c.axis] += 10.0 * kDeg * x * x * (3 - 2 * x);
            },
            8.0, 1000);
        const double rotate_room = tr.room[AXIS_ROTATE];
        double excess = 0.0;
        for (size_t k = 1; k < tr.t.size(); ++k) {
            const auto &cr = tr.correction[k];
            // Roll turns the window's ends up and down: it shares the
            // vertical room with pitch.
            ASSERT_LE(std::fabs(cr[AXIS_YAW]), tr.room[AXIS_YAW] + 1e-9) << tr.t[k];
            ASSERT_LE(std::fabs(cr[AXIS_PITCH]) / tr.room[AXIS_PITCH] +
                          std::fabs(cr[AXIS_ROTATE]) / rotate_room,
                      1.0 + 1e-9)
                << tr.t[k];
            if (k < kFrame) continue;
            const double cam_step = std::fabs(tr.camera[k][c.axis] - tr.camera[k - kFrame][c.axis]);
            const double view_step = std::fabs(view(tr, k, c.axis) - view(tr, k - kFrame, c.axis));
            excess = std::max(excess, view_step - cam_step);
        }
        // No jump: over any frame the view moves at most a little further
        // than the camera.  After the turn it eases in toward the camera,
        // carried for a moment by the turn's rate (the pan detector lets go
        // once the camera's rate has fallen below 0.4 of it), and it never
        // runs past the camera's new attitude by more than 1.2 degrees (a
        // view that kept the turn's rate would pass it by twice its room).
        EXPECT_LT(excess, 0.75 * kDeg);
        for (size_t k = 0; k < tr.t.size(); ++k) {
            if (tr.t[k] <= 2.1) continue;
            ASSERT_LT(view(tr, k, c.axis), 11.2 * kDeg) << tr.t[k];
        }
        // Six seconds on, the view has settled on the camera's new attitude
        // (the shake about it removed).
        EXPECT_NEAR(view(tr, tr.t.size() - 1, c.axis), 10.0 * kDeg, 0.25 * kDeg);
    }
}

// Amplitude of the view's motion at frequency f over [from_s, to_s), which
// should hold a whole number of its periods.
double view_amplitude_at(const Trace &tr, int axis, double f, double from_s, double to_s) {
    double re = 0.0, im = 0.0;
    int n = 0;
    for (size_t k = 0; k < tr.t.size(); ++k) {
        if (tr.t[k] < from_s || tr.t[k] >= to_s) continue;
        const double v = view(tr, k, axis);
        re += v * std::cos(2 * M_PI * f * tr.t[k]);
        im += v * std::sin(2 * M_PI * f * tr.t[k]);
        ++n;
    }
    return 2.0 * std::hypot(re, im) / n;
}

// Slow intended swings at 0.3 Hz, some filling most of the room (pitch
// +-1.5 degrees of a 1.68-degree room, roll +-2.5 of 2.89), some two and
// three times larger than it (pitch +-3, roll +-8).  The view may follow them
// but must not put motion into the picture that the camera does not make:
// once the filter has settled it swings no more than the camera at the
// swing's frequency, has next to nothing at the swing's odd harmonics (a
// stiffness or a bend at the border that changes within each cycle bends
// the view at every turn and puts 3 to 9 % of the swing there), never moves
// faster in a frame than the camera at its fastest, and the correction the
// warp gets stays inside the room throughout.  A swing that fits the room,
// or a roll swing a little larger, is also met without a lurch at its first
// turn, where the view starts at rest and the correction goes further than
// the swing: over any two frames the view bends its path at most max_bend
// times as sharply as the camera does (a gain that catches that peak only
// as it arrives bends it 3 to 6 times).
TEST(SmoothFilter, SlowSwingAddsNoShakeWithinOrBeyondTheRoom) {
    struct Case {
        const char *name;
        int axis;
        double amplitude_deg;
        double max_bend;  // 0: the first turn is not checked
    };
    const Case cases[] = {{"pitch filling", AXIS_PITCH, 1.5, 2.5},
                          {"pitch at the room", AXIS_PITCH, 1.65, 2.5},
                          {"roll filling", AXIS_ROTATE, 2.5, 2.5},
                          {"roll beyond the room", AXIS_ROTATE, 4.0, 4.0},
                          {"pitch twice the room", AXIS_PITCH, 3.0, 0.0},
                          {"roll three times the room", AXIS_ROTATE, 8.0, 0.0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double amplitude = c.amplitude_deg * kDeg;
        const Trace tr = drive(
            [&](double t, double out[3]) {
                out[AXIS_YAW] = out[AXIS_PITCH] = out[AXIS_ROTATE] = 0.0;
                out[c.axis] = amplitude * std::sin(2 * M_PI * 0.3 * t);
            },
            30.0, 1000);
        // Ten seconds, three whole periods, once the filter has settled.
        const double from = 20.0, to = 30.0;
        EXPECT_LE(view_amplitude_at(tr, c.axis, 0.3, from, to), amplitude);
        for (double harmonic : {3.0, 5.0}) {
            const double a = view_amplitude_at(tr, c.axis, 0.3 * harmonic, from, to);
            EXPECT_LT(a, 0.005 * amplitude) << harmonic << "x: " << a / kDeg << " degrees";
        }
        double cam_fastest = 0.0, view_fastest = 0.0;
        double cam_bend = 0.0, view_bend = 0.0;  // second difference over frames
        for (size_t k = kFrame; k < tr.t.size(); ++k) {
            ASSERT_LE(vertical_room_use(tr, k), 1.0 + 1e-9) << tr.t[k];
            if (k >= 2 * kFrame) {
                const auto bend = [&](const std::function<double(size_t)> &at) {
                    return std::fabs(at(k) - 2.0 * at(k - kFrame) + at(k - 2 * kFrame));
                };
                cam_bend = std::max(cam_bend, bend([&](size_t j) { return tr.camera[j][c.axis]; }));
                view_bend =
                    std::max(view_bend, bend([&](size_t j) { return view(tr, j, c.axis); }));
            }
            if (tr.t[k] < from) continue;
            cam_fastest = std::max(cam_fastest,
                                   std::fabs(tr.camera[k][c.axis] - tr.camera[k - kFrame][c.axis]));
            view_fastest = std::max(view_fastest,
                                    std::fabs(view(tr, k, c.axis) - view(tr, k - kFrame, c.axis)));
        }
        EXPECT_LE(view_fastest, cam_fastest);
        if (c.max_bend > 0.0) {
            EXPECT_LE(view_bend, c.max_bend * cam_bend) << view_bend / cam_bend << " times";
        }
    }
}

// A walk: a slow wander of the heading and the tilt that the view should
// follow, a sway at half the step rate whose stride varies, and the steps
// with their harmonic on top; pitch and roll share the vertical room, and
// their sway takes more of it than there is.  The room's use peaks where the
// steps ride on the largest sway's crest: a gain that fitted those peaks
// whole would keep about half of the sway and the steps in the view all the
// time.  The view keeps well under that, the warp's correction stays inside
// the room, and the view never moves faster in a frame than the camera at
// its fastest.
TEST(SmoothFilter, WalkSwayIsTakenOutWhileTheRoomIsShared) {
    struct Case {
        const char *name;
        double pitch_sway_deg, roll_sway_deg;
    };
    const Case cases[] = {{"pitch-led", 1.4, 1.2}, {"roll-led", 0.8, 2.4}};
    constexpr double kSway = 0.9, kStep = 1.8;  // Hz
    constexpr double kStepDeg = 0.7;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Trace tr = drive(
            [&](double t, double out[3]) {
                const double wander =
                    std::sin(2 * M_PI * 0.13 * t) + 0.6 * std::sin(2 * M_PI * 0.21 * t + 1.0);
                const double stride = 1.0 + 0.35 * std::sin(2 * M_PI * 0.11 * t + 0.5);
                const double sway = stride * std::sin(2 * M_PI * kSway * t);
                const double sway_roll = stride * std::sin(2 * M_PI * kSway * t + 2.0);
                out[AXIS_YAW] =
                    2.0 * kDeg * wander + 0.8 * kDeg * std::sin(2 * M_PI * kSway * t + 0.4);
                out[AXIS_PITCH] = 1.2 * kDeg * wander + c.pitch_sway_deg * kDeg * sway +
                                  kStepDeg * kDeg * std::sin(2 * M_PI * kStep * t + 0.7) +
                                  0.25 * kDeg * std::sin(2 * M_PI * 2 * kStep * t + 0.2);
                out[AXIS_ROTATE] = 0.5 * kDeg * wander + c.roll_sway_deg * kDeg * sway_roll +
                                   0.2 * kDeg * std::sin(2 * M_PI * kStep * t + 1.9);
            },
            40.0, 1000);
        // Twenty seconds, eighteen whole sway periods, once settled.
        const double from = 20.0, to = 40.0;
        struct Kept {
            int axis;
            double f, amplitude_deg;
        };
        const Kept kept[] = {{AXIS_PITCH, kSway, c.pitch_sway_deg},
                             {AXIS_PITCH, kStep, kStepDeg},
                             {AXIS_ROTATE, kSway, c.roll_sway_deg}};
        for (const Kept &k : kept) {
            const double share =
                view_amplitude_at(tr, k.axis, k.f, from, to) / (k.amplitude_deg * kDeg);
            EXPECT_LT(share, 0.45) << "slot " << k.axis << " at " << k.f << " Hz";
        }
        double cam_fastest = 0.0, view_fastest = 0.0;
        for (size_t k = kFrame; k < tr.t.size(); ++k) {
            ASSERT_LE(vertical_room_use(tr, k), 1.0 + 1e-9) << tr.t[k];
            for (int axis : {AXIS_PITCH, AXIS_ROTATE}) {
                cam_fastest = std::max(cam_fastest,
                                       std::fabs(tr.camera[k][axis] - tr.camera[k - kFrame][axis]));
                view_fastest = std::max(view_fastest,
                                        std::fabs(view(tr, k, axis) - view(tr, k - kFrame, axis)));
            }
        }
        EXPECT_LE(view_fastest, cam_fastest);
    }
}

// The same motion at 1 and 2 kHz gives the same correction at the same
// moments: every constant of the filter is a time, not a sample count.
TEST(SmoothFilter, SameBehaviourAtOneAndTwoKilohertz) {
    const Motion m = [](double t, double out[3]) {
        shake(t, out);
        out[AXIS_YAW] += 1.5 * kDeg * std::sin(2 * M_PI * 0.2 * t);
        out[AXIS_PITCH] += 2.5 * kDeg * std::clamp(t - 3.0, 0.0, 1.0);
    };
    const Trace a = drive(m, 6.0, 1000);
    const Trace b = drive(m, 6.0, 2000);
    double worst = 0.0, largest = 0.0;
    for (size_t k = 0; k < a.t.size(); ++k) {
        const size_t j = 2 * k + 1;  // the same moment at twice the rate
        ASSERT_NEAR(b.t[j], a.t[k], 1e-9);
        for (int axis = 0; axis < 3; ++axis) {
            worst = std::max(worst, std::fabs(a.correction[k][axis] - b.correction[j][axis]));
            largest = std::max(largest, std::fabs(a.correction[k][axis]));
        }
    }
    EXPECT_GT(largest, 0.5 * kDeg);
    EXPECT_LT(worst, 0.01 * largest);
}

// A camera at rest whose gyro reads 0.3 degrees per second on every axis
// (an offset the set-up did not know): the correction does not walk toward
// the border; the bias is learnt and the view ends where the camera is.
TEST(SmoothFilter, GyroBiasIsRejected) {
    const double bias = 0.3 * kDeg;
    const Trace tr = drive(
        [&](double t, double out[3]) {
            shake(t, out);
            for (int a = 0; a < 3; ++a) out[a] += bias * t;  // what the gyro reports
        },
        60.0, 1000);
    // The correction holds the shake (up to 0.5 degrees) and next to nothing
    // of the bias.
    for (size_t k = 0; k < tr.t.size(); ++k)
        for (int a = 0; a < 3; ++a)
            ASSERT_LT(std::fabs(tr.correction[k][a]), 0.5 * kDeg + 0.2 * tr.room[a]) << tr.t[k];
    // After a minute the correction holds little but the shake: its mean is
    // a tenth of the 2 bias / w (0.48 degrees) that a filter without the
    // estimate would keep.
    for (int a = 0; a < 3; ++a) {
        double sum = 0.0;
        int n = 0;
        for (size_t k = 0; k < tr.t.size(); ++k)
            if (tr.t[k] > 50.0) sum += tr.correction[k][a], ++n;
        EXPECT_LT(std::fabs(sum / n), 0.05 * kDeg) << a;
    }
}

// A pan at 3, 10 and 20 degrees per second from a standing start, hand
// shake of 0.2 degrees at 4 to 9 Hz on top.  Over 30 s of pan, its start
// included, the view trails the camera by less than 20 ms of a fast pan (the
// mean correction over the rate, as the simulator measures the lag), and
// the shake stays out of the view: a pan seen late leaves the correction at
// the border, where it no longer takes the shake out, so the pan's start may
// keep it near the border only briefly (a pull that took the view after the
// camera only from half the room on, and 4 times stiffer at most, kept it
// there 0.17 s at 10 and 0.41 s at 20 degrees per second), and a slow pan,
// fed only after a second, not at all (one that did not pull the view after
// it until then took it to 0.99 of the room).  Once a fast pan is under way
// the view trails it by nothing; a slow one, whose lasting rate under the
// shake sits at the top of the slow gate, is fed a little short.
TEST(SmoothFilter, PanIsFollowedWithoutLagAndWithoutItsShake) {
    constexpr double kShake[2][3] = {{0.12, 4.1, 0.0}, {0.08, 8.7, 1.0}};  // degrees, Hz, phase
    struct Case {
        double rate_deg;
        double lag_s;          // most mean lag over the whole pan
        double near_border_s;  // most time the correction may spend beyond 0.9 of the room
        double steady_lag_s;   // most mean lag from 5 s on
        double peak_use;       // most share of the room the pan's start may take
    };
    // A pan from rest is fed as soon as it has turned a degree: the view
    // that waited as long as for a walk's sway reached 0.96 of the room at a
    // 10 degree per second start and stayed beyond 0.9 of it for 70 ms.
    for (const Case &pc : {Case{10.0, 0.020, 0.02, 0.0003, 0.9},
                           Case{20.0, 0.020, 0.25, 0.0003, 1.0}, Case{3.0, 0.25, 0.0, 0.2, 0.85}}) {
        SCOPED_TRACE(pc.rate_deg);
        const double rate = pc.rate_deg * kDeg;
        const Trace tr = drive(
            [&](double t, double out[3]) {
                out[AXIS_YAW] = rate * t;
                for (const auto &k : kShake)
                    out[AXIS_YAW] += k[0] * kDeg * std::sin(2 * M_PI * k[1] * t + k[2]);
                out[AXIS_PITCH] = 0.15 * kDeg * std::sin(2 * M_PI * 5.3 * t);
                out[AXIS_ROTATE] = 0.1 * kDeg * std::sin(2 * M_PI * 6.1 * t + 2.0);
            },
            30.0, 1000);
        double trail = 0.0;
        int n = 0;
        for (size_t k = 0; k < tr.t.size(); ++k) {
            if (tr.t[k] < 0.3) continue;
            trail += tr.correction[k][AXIS_YAW];
            ++n;
            ASSERT_LE(std::fabs(tr.correction[k][AXIS_YAW]), tr.room[AXIS_YAW] + 1e-9) << tr.t[k];
        }
        EXPECT_LT(trail / n / rate, pc.lag_s) << "lag in seconds";
        double near_border = 0.0;
        for (const auto &c : tr.correction)
            if (c[AXIS_YAW] > 0.9 * tr.room[AXIS_YAW]) near_border += 1e-3;  // 1 kHz samples
        EXPECT_LE(near_border, pc.near_border_s) << "seconds near the border";
        double peak = 0.0;
        for (const auto &c : tr.correction) peak = std::max(peak, c[AXIS_YAW] / tr.room[AXIS_YAW]);
        EXPECT_LE(peak, pc.peak_use) << "share of the room";
        // Once the pan is under way the view keeps no trail at all: the
        // shake swinging the correction to and fro must not hold the view
        // back on average (a filter that cut the pan on every beat the
        // view ran ahead kept 1.3 ms of it).
        double steady = 0.0;
        int ns = 0;
        for (size_t k = 0; k < tr.t.size(); ++k)
            if (tr.t[k] >= 5.0) steady += tr.correction[k][AXIS_YAW], ++ns;
        EXPECT_LT(std::fabs(steady / ns / rate), pc.steady_lag_s) << "steady lag in seconds";
        // The view's motion at each shake frequency once the pan is under
        // way, the pan itself taken out: a few per cent of the shake.
        for (const auto &k : kShake) {
            double re = 0.0, im = 0.0;
            int m = 0;
            for (size_t j = 0; j < tr.t.size(); ++j) {
                const double t = tr.t[j];
                if (t < 1.0) continue;
                const double v = view(tr, j, AXIS_YAW) - rate * t;
                re += v * std::cos(2 * M_PI * k[1] * t);
                im += v * std::sin(2 * M_PI * k[1] * t);
                ++m;
            }
            const double kept = 2.0 * std::hypot(re, im) / m;
            EXPECT_LT(kept, 0.1 * k[0] * kDeg) << k[1] << " Hz: " << kept / kDeg << " degrees";
        }
    }
}

// A pan that stops and, after a hold, sets off again, hand shake on top.
// The camera stops at once; the view, still turning, runs on past it and
// must come back.  It runs on no further than the room, and comes back at
// no more than 1.5 degrees per second over any 0.2 s, slowly enough that the
// way back lies below the shake (a pull stiffened for the swing that the
// pan's start and stop seem to make stopped the view within a few frames
// and swung it back at 2.5 degrees per second).  The pan that sets off
// again is still followed: the view trails it by less than 0.12 s on
// average.
TEST(SmoothFilter, PanStopIsMetWithoutASwingBack) {
    constexpr double kMove = 3.0, kHold = 4.0;
    constexpr double kBackDegS = 1.5;  // fastest turn back against the pan after its stop
    // The way back is judged over 0.2 s, so that what is left of the shake
    // where the view runs on into the bend at the border does not count.
    constexpr double kSpan = 0.2;
    constexpr size_t kSpanSamples = 200;
    for (const double rate_deg : {10.0, 20.0}) {
        SCOPED_TRACE(rate_deg);
        const double rate = rate_deg * kDeg;
        // Turned so far at t: pans over [0, 3) and [7, 10), holds between.
        const auto moved = [&](double t) {
            return std::min(t, kMove) + std::clamp(t - (kMove + kHold), 0.0, kMove);
        };
        const Trace tr = drive(
            [&](double t, double out[3]) {
                shake(t, out);
                for (int a = 0; a < 3; ++a) out[a] *= 0.5;
                out[AXIS_YAW] += rate * moved(t);
            },
            2 * (kMove + kHold), 1000);
        double back = 0.0, trail = 0.0;
        int n = 0;
        for (size_t k = 0; k < tr.t.size(); ++k) {
            const double t = tr.t[k];
            ASSERT_LE(std::fabs(tr.correction[k][AXIS_YAW]), tr.room[AXIS_YAW] + 1e-9) << t;
            if (t > kMove + kSpan && t < kMove + kHold)
                back = std::max(
                    back, (view(tr, k - kSpanSamples, AXIS_YAW) - view(tr, k, AXIS_YAW)) / kSpan);
            if (t > kMove + kHold && t < 2 * kMove + kHold) {
                trail += tr.correction[k][AXIS_YAW];
                ++n;
            }
        }
        EXPECT_LT(back / kDeg, kBackDegS) << "degrees per second back";
        EXPECT_LT(trail / n / rate, 0.12) << "lag of the pan set off again, seconds";
    }
}

}  // namespace
}  // namespace eis_test
