#include "room_probe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "eis.h"
#include "log_events.h"

namespace eis_sim {

namespace {

// The first outward probe, about 0.06 degrees: below a pixel's worth of
// rotation for any usable crop, so the doubling never jumps a first refusal
// by much.
constexpr int kFirstCounts = 32;
constexpr int kMaxCounts = 32767;
// A frame the library drops without a margin alarm is probed again this
// often before the measurement gives up.
constexpr int kRetries = 3;
// Frames each angle is held.  A frame's rows take their angles from the
// gyro window of their exposure, which may reach into the batch before; the
// last frame of a hold sees the held angle alone, and only it is judged.
constexpr int kHoldFrames = 2;
// Far above the 6 x (1 + 10 + 15) x kHoldFrames frames the search needs.
constexpr int kMaxFrames = 2000;

// The customised filters: each axis takes the angle its gyro count carries.
void hold_yaw(double *angle, const eis_gyro_sample_t *s) { *angle = s->gyro_z * kRoomProbeRadPerCount; }
void hold_pitch(double *angle, const eis_gyro_sample_t *s) { *angle = s->gyro_y * kRoomProbeRadPerCount; }
void hold_rotate(double *angle, const eis_gyro_sample_t *s) { *angle = s->gyro_x * kRoomProbeRadPerCount; }

// One axis and direction: doubling outward until the first refusal, then
// bisecting between the last fit and it, in whole counts.
struct DirectionSearch {
    int axis = 0;
    int sense = 1;
    int fit = 0;      // largest count known to fit
    int refused = 0;  // smallest count known refused after `fit`; 0: none yet
    int probe = 0;    // count of the frame in flight
    bool done = false;

    // Takes the verdict on `probe` and chooses the next one.
    void judge(bool fits) {
        if (!fits) {
            if (probe == 0) {
                done = true;  // refused at rest: no room at all
                return;
            }
            refused = probe;
        } else {
            fit = probe;
        }
        if (refused == 0) {
            if (fit >= kMaxCounts) {
                done = true;
                return;
            }
            probe = fit == 0 ? kFirstCounts : std::min(2 * fit, kMaxCounts);
            return;
        }
        if (refused - fit <= 1) {
            done = true;
            return;
        }
        probe = fit + (refused - fit) / 2;
    }
};

struct ProbeRun {
    std::mutex lock;
    std::condition_variable changed;
    int samples_per_frame = 0;
    double frame_rate = 30.0;
    float shutter_ms = 2.0f;
    std::vector<DirectionSearch> searches;
    size_t active = 0;  // search of the frame in flight
    int frame = -1;     // frame in flight
    int held = 0;       // frames the angle in flight has been held
    int retries = 0;
    uint32_t counter = 0;
    std::vector<bool> sent, alarm, restoring;
    bool drained = false;
    std::string failure;
    std::vector<int16_t> hor, ver;

    uint32_t pts(int j) const { return 9000u + static_cast<uint32_t>(std::llround(j * 90000.0 / frame_rate)); }

    // Called with the lock held before each frame: judges the frame before
    // and says whether another one is wanted.
    bool advance() {
        if (frame >= 0 && ++held < kHoldFrames) {
            // Held once more before it is judged.
        } else if (frame >= 0) {
            held = 0;
            const auto f = static_cast<size_t>(frame);
            if (!alarm[f] && !sent[f]) {
                if (++retries > kRetries) {
                    failure = "the library sent no command for a probe frame";
                    return false;
                }
            } else {
                retries = 0;
                searches[active].judge(!alarm[f]);
                // The next direction starts from rest, which also lets a
                // margin alarm of the last one ease off.
                while (active < searches.size() && searches[active].done) ++active;
            }
        }
        if (active >= searches.size()) return false;
        if (frame + 1 >= kMaxFrames) {
            failure = "the search did not settle";
            return false;
        }
        ++frame;
        sent.push_back(false);
        alarm.push_back(false);
        restoring.push_back(false);
        return true;
    }
};

int on_get_stats(eis_stats_t *stats, eis_frame_info_t *info) {
    auto *run = static_cast<ProbeRun *>(info->pdata);
    if (run == nullptr) return 1;
    std::lock_guard<std::mutex> guard(run->lock);
    if (run->drained || !run->advance()) {
        run->drained = true;
        run->changed.notify_all();
        return 1;
    }
    const DirectionSearch &d = run->searches[run->active];
    const auto count = static_cast<int16_t>(d.sense * d.probe);
    stats->sample_count = static_cast<uint32_t>(run->samples_per_frame);
    for (int i = 0; i < run->samples_per_frame; ++i) {
        eis_gyro_sample_t &g = stats->samples[i];
        std::memset(&g, 0, sizeof g);
        g.counter = run->counter++;
        g.gyro_z = d.axis == kYaw ? count : int16_t{0};
        g.gyro_y = d.axis == kPitch ? count : int16_t{0};
        g.gyro_x = d.axis == kRoll ? count : int16_t{0};
    }
    info->shutter_time = run->shutter_ms;
    info->frame_pts = run->pts(run->frame);
    run->changed.notify_all();
    return 0;
}

void on_frame_sync(eis_warp_cmd_t *, eis_sync_info_t *sync) {
    auto *run = static_cast<ProbeRun *>(sync->pdata);
    if (run == nullptr) return;
    std::lock_guard<std::mutex> guard(run->lock);
    if (run->frame >= 0 && sync->frame_pts == run->pts(run->frame)) run->sent[static_cast<size_t>(run->frame)] = true;
}

}  // namespace

LibraryRoom measure_library_room(const Scenario &scenario) {
    // The room is a property of the geometry: no bypassed axis, the
    // nominal frame timing, and the customised filters that hold the angle.
    Scenario s = scenario;
    s.filter_mode = EIS_FILTER_CUSTOMIZED;
    s.axis_bypass = 0;
    s.gyro_sample_offset = 0;
    s.exposure_centre = false;

    ProbeRun run;
    run.frame_rate = s.frame_rate;
    run.samples_per_frame =
        std::clamp(static_cast<int>(std::lround(s.gyro_rate / s.frame_rate)), 1, EIS_MAX_GYRO_SAMPLES);
    run.shutter_ms = static_cast<float>(s.shutter_ms);
    for (int axis : {kYaw, kPitch, kRoll})
        for (int sense : {1, -1}) {
            DirectionSearch d;
            d.axis = axis;
            d.sense = sense;
            run.searches.push_back(d);
        }
    run.hor.assign(EIS_WARP_TABLE_BUFFER_SIZE / sizeof(int16_t), 0);
    run.ver.assign(EIS_WARP_TABLE_BUFFER_SIZE / sizeof(int16_t), 0);

    // The verdict is the frame's own window test.  After a refusal the
    // library may hold the window's top back for a while and test that
    // held-back window again (restore_from_margin_alarm announces it first):
    // that second test is about another window and does not count.
    ScopedLogHandler capture([&run](LogLevel, const std::string &func, const std::string &text) {
        std::lock_guard<std::mutex> guard(run.lock);
        if (run.frame < 0) return;
        const auto f = static_cast<size_t>(run.frame);
        if (func == "restore_from_margin_alarm") run.restoring[f] = true;
        const bool refused = text.find("Too large input size") != std::string::npos ||
                             text.find("Input width and height are all zero") != std::string::npos;
        if (refused && !run.restoring[f]) run.alarm[f] = true;
    });

    eis_setup_t setup = build_setup(s);
    setup.hor_table_addr = run.hor.data();
    setup.ver_table_addr = run.ver.data();
    setup.eis_callback_ops.get_stats_rt = on_get_stats;
    setup.eis_frame_sync.func_apply_frame_sync = on_frame_sync;
    setup.func_yaw_filter = hold_yaw;
    setup.func_pitch_filter = hold_pitch;
    setup.func_rotate_filter = hold_rotate;
    LensTable lens_table;
    attach_lens_table(s, setup, lens_table);
    if (eis_setup_mc(0, &setup) != 0) throw std::runtime_error("room probe: the library refused the set-up");
    eis_user_context_t ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.pdata = &run;
    eis_setup_user_context(0, &ctx);
    eis_enable_mc(0, 1);
    if (eis_open_mc(0) != 0) throw std::runtime_error("room probe: the library refused to open the channel");
    bool timed_out = false;
    {
        std::unique_lock<std::mutex> lk(run.lock);
        timed_out = !run.changed.wait_for(lk, std::chrono::seconds(60), [&] { return run.drained; });
    }
    eis_close_mc(0);
    if (timed_out) throw std::runtime_error("room probe: the run did not finish");
    if (!run.failure.empty()) throw std::runtime_error("room probe: " + run.failure);

    LibraryRoom out;
    out.frames = run.frame + 1;
    for (const DirectionSearch &d : run.searches) {
        const double room = d.fit * kRoomProbeRadPerCount;
        (d.sense > 0 ? out.toward_plus : out.toward_minus)[static_cast<size_t>(d.axis)] = room;
    }
    for (size_t a = 0; a < 3; ++a) out.rad[a] = std::min(out.toward_plus[a], out.toward_minus[a]);
    return out;
}

}  // namespace eis_sim
