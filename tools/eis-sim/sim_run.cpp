#include "sim_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <thread>

#include "eis.h"
#include "log_events.h"

namespace eis_sim {

namespace {

// The counter section of the channel's context dump, "label = value" a line.
std::vector<std::pair<std::string, unsigned long long>> read_library_counters(uint32_t channel) {
    std::vector<std::pair<std::string, unsigned long long>> out;
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    if (f == nullptr) return out;
    eis_dump_context(channel, f, EIS_MODULE_COUNTERS);
    std::fclose(f);
    std::istringstream in(std::string(buf, len));
    std::free(buf);
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find(" = ");
        const size_t start = line.find_first_not_of(' ');
        if (eq == std::string::npos || start >= eq) continue;
        out.emplace_back(line.substr(start, eq - start), std::stoull(line.substr(eq + 3)));
    }
    return out;
}

// What the gyro measures: the motion of `latency` seconds earlier, at
// sample times of its own clock.  The synthesis samples at the nominal
// rate; nominal time u is real time u * clock (clock = 1 / (1 + rate
// error)).
class GyroView : public Motion {
public:
    GyroView(const Motion &motion, double latency_s, double clock) : m_(motion), latency_(latency_s), clock_(clock) {}
    Angles at(double u) const override { return m_.at(u * clock_ - latency_); }

private:
    const Motion &m_;
    double latency_, clock_;
};

struct Batch {
    std::vector<eis_gyro_sample_t> samples;
    uint32_t pts = 0;
    float shutter_ms = 0.0f;
};

// Shared between the caller's thread and the library's worker thread.
struct Run {
    std::mutex lock;
    std::condition_variable changed;
    const Scenario *scenario = nullptr;
    std::vector<Batch> batches;
    size_t next = 0;         // next batch to deliver
    int current = -1;        // frame being processed (last delivered)
    std::thread::id worker;  // the thread that fetches the frames
    bool drained = false;    // worker asked again after the last batch
    std::vector<int16_t> hor_buffer, ver_buffer;
    std::map<uint32_t, int> frame_of_pts;
    RunResult *result = nullptr;
};

int on_get_stats(eis_stats_t *stats, eis_frame_info_t *info) {
    Run *run = static_cast<Run *>(info->pdata);
    if (run == nullptr) return 1;
    std::lock_guard<std::mutex> guard(run->lock);
    if (run->next >= run->batches.size()) {
        run->drained = true;
        run->current = -1;  // later messages (close) belong to no frame
        run->changed.notify_all();
        return 1;
    }
    const Batch &b = run->batches[run->next];
    stats->sample_count = static_cast<uint32_t>(b.samples.size());
    std::memcpy(stats->samples, b.samples.data(), b.samples.size() * sizeof(eis_gyro_sample_t));
    info->shutter_time = b.shutter_ms;
    info->frame_pts = b.pts;
    run->current = static_cast<int>(run->next);
    run->worker = std::this_thread::get_id();
    ++run->next;
    run->changed.notify_all();
    return 0;
}

void on_frame_sync(eis_warp_cmd_t *cmd, eis_sync_info_t *sync) {
    Run *run = static_cast<Run *>(sync->pdata);
    if (run == nullptr) return;
    std::lock_guard<std::mutex> guard(run->lock);
    ++run->result->commands;
    auto it = run->frame_of_pts.find(sync->frame_pts);
    if (it == run->frame_of_pts.end()) {
        ++run->result->unmatched_commands;
        return;
    }
    FrameRecord &f = run->result->frame[static_cast<size_t>(it->second)];
    f.sent = true;
    f.job.cmd = *cmd;
    // The tables are rewritten by the next frame: copy them now.
    const size_t hn = static_cast<size_t>(cmd->hor_rows) * cmd->hor_cols;
    const size_t vn = static_cast<size_t>(cmd->ver_rows) * cmd->ver_cols;
    f.job.hor.assign(run->hor_buffer.begin(),
                     run->hor_buffer.begin() + static_cast<long>(std::min(hn, run->hor_buffer.size())));
    f.job.ver.assign(run->ver_buffer.begin(),
                     run->ver_buffer.begin() + static_cast<long>(std::min(vn, run->ver_buffer.size())));
}

}  // namespace

// The text "%p" gives a pointer, as the library's own log lines print it.
std::string pointer_text(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

// Puts each buffer's name in place of its address; a null pointer keeps its
// text, since it says something.
std::string named_buffers(std::string text, const std::vector<std::pair<std::string, std::string>> &names) {
    for (const auto &[address, name] : names) {
        if (address == pointer_text(nullptr)) continue;
        for (size_t at = text.find(address); at != std::string::npos; at = text.find(address, at + name.size()))
            text.replace(at, address.size(), name);
    }
    return text;
}

uint32_t frame_pts(const Scenario &s, int frame) {
    if (!s.frame_start_s.empty())
        return 9000u + static_cast<uint32_t>(std::llround(s.frame_start_s[static_cast<size_t>(frame)] * 90000.0));
    return 9000u + static_cast<uint32_t>(std::llround(frame * 90000.0 / s.frame_rate));
}

int frame_count(const Scenario &s) {
    if (!s.frame_start_s.empty()) return static_cast<int>(s.frame_start_s.size());
    return static_cast<int>(std::floor(s.duration_s * s.frame_rate + 1e-9));
}

double batch_start(const Scenario &s, int frame) {
    if (s.frame_start_s.empty()) return frame / s.frame_rate;
    const size_t n = s.frame_start_s.size();
    const size_t j = std::min(static_cast<size_t>(frame), n - 1);
    // The driver's frame starts a blanking time before the first row's
    // readout, which follows its exposure.
    const double b = s.frame_start_s[j] + s.frame_exposure_s[j] - s.vblank_ms * 1e-3;
    return static_cast<size_t>(frame) < n ? b
                                          : b + (static_cast<double>(frame) - static_cast<double>(j)) / s.frame_rate;
}

RunResult run_closed_loop(const Scenario &s, const Motion &motion, const ProgressFn &progress) {
    check_scenario(s);
    RunResult result;
    result.frames = frame_count(s);
    result.frame.resize(static_cast<size_t>(result.frames));

    Run run;
    run.scenario = &s;
    run.result = &result;
    run.hor_buffer.assign(EIS_WARP_TABLE_BUFFER_SIZE / sizeof(int16_t), 0);
    run.ver_buffer.assign(EIS_WARP_TABLE_BUFFER_SIZE / sizeof(int16_t), 0);

    // A fast clock samples more often; the view's rates come out scaled by
    // its clock factor, which the count scale takes back.
    const double clock = 1.0 / (1.0 + s.true_gyro_rate_error_percent / 100.0);
    const GyroView gyro_view(motion, s.true_gyro_latency_ms * 1e-3, clock);
    GyroModel g;
    g.rate_hz = s.gyro_rate;
    g.lsb = s.gyro_lsb / clock;
    for (int i = 0; i < 3; ++i) {
        g.offset[i] = static_cast<int16_t>(s.gyro_offset[i]);
        g.axis_sign[i] = s.axis_sign[i];
    }
    g.noise_dps = s.gyro_noise_dps;
    for (int i = 0; i < 3; ++i) g.rate_error_dps[i] = s.gyro_offset_error_dps[i];
    g.seed = s.preset.seed + 1000;
    const double frame_time = 1.0 / s.frame_rate;
    const std::vector<eis_gyro_sample_t> gyro =
        synthesize_gyro(gyro_view, g, (batch_start(s, result.frames) + frame_time) / clock);
    // Sample k is taken at real time k * clock / rate.
    const double true_rate = s.gyro_rate / clock;
    for (int j = 0; j < result.frames; ++j) {
        Batch b;
        const auto first = static_cast<size_t>(std::max(0.0, std::ceil(batch_start(s, j) * true_rate - 1e-9)));
        const auto end = static_cast<size_t>(std::max(0.0, std::ceil(batch_start(s, j + 1) * true_rate - 1e-9)));
        for (size_t k = first; k < end && k < gyro.size() && b.samples.size() < EIS_MAX_GYRO_SAMPLES; ++k)
            b.samples.push_back(gyro[k]);
        b.pts = frame_pts(s, j);
        b.shutter_ms = static_cast<float>(
            s.frame_exposure_s.empty() ? s.shutter_ms : s.frame_exposure_s[static_cast<size_t>(j)] * 1e3);
        run.frame_of_pts[b.pts] = j;
        FrameRecord &f = result.frame[static_cast<size_t>(j)];
        f.index = j;
        f.pts = b.pts;
        f.sample_count = static_cast<int>(b.samples.size());
        run.batches.push_back(std::move(b));
    }

    // The set-up record's dump prints where our buffers live; the tally names
    // them instead, so that summary.json is the same from run to run.
    std::vector<std::pair<std::string, std::string>> buffer_names;
    ScopedLogHandler capture([&run, &result, &buffer_names](LogLevel level, const std::string &func,
                                                            const std::string &text) {
        std::string t = text;
        while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.pop_back();
        std::lock_guard<std::mutex> guard(run.lock);
        ++result.message_counts[std::string(level_name(level)) + " " + func + ": " + named_buffers(t, buffer_names)];
        if (level == LogLevel::trace) return;
        const std::string line = std::string(level_name(level)) + " " + func + ": " + t;
        // A line belongs to a frame only when the thread that fetched the
        // frame writes it; the lines of set-up, open, close and the
        // half-grid threads' start race the first fetch, and would make
        // frame 0's messages depend on scheduling.
        if (run.current >= 0 && std::this_thread::get_id() == run.worker)
            result.frame[static_cast<size_t>(run.current)].messages.push_back(line);
        else
            result.setup_messages.push_back(line);
    });

    eis_setup_t setup = build_setup(s);
    setup.hor_table_addr = run.hor_buffer.data();
    setup.ver_table_addr = run.ver_buffer.data();
    setup.eis_callback_ops.get_stats_rt = on_get_stats;
    setup.eis_frame_sync.func_apply_frame_sync = on_frame_sync;
    LensTable lens_table;
    attach_lens_table(s, setup, lens_table);
    buffer_names = {{pointer_text(setup.hor_table_addr), "<hor_table>"},
                    {pointer_text(setup.ver_table_addr), "<ver_table>"},
                    {pointer_text(setup.lut_radius.table), "<lut_radius>"},
                    {pointer_text(setup.lut_mem_addr), "<lut_mem>"}};

    result.setup_result = eis_setup_mc(0, &setup);
    if (result.setup_result != 0) return result;
    eis_user_context_t ctx;
    std::memset(&ctx, 0, sizeof ctx);
    ctx.pdata = &run;
    eis_setup_user_context(0, &ctx);
    eis_enable_mc(0, 1);
    result.open_result = eis_open_mc(0);
    if (result.open_result != 0) return result;

    {
        std::unique_lock<std::mutex> lk(run.lock);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60) +
                              std::chrono::milliseconds(200) * result.frames;
        while (!run.drained) {
            if (run.changed.wait_until(
                    lk, std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(100))) ==
                    std::cv_status::timeout &&
                std::chrono::steady_clock::now() >= deadline) {
                result.timed_out = true;
                break;
            }
            if (progress) {
                const int done = static_cast<int>(run.next);
                lk.unlock();
                progress(done, result.frames);
                lk.lock();
            }
        }
    }
    eis_close_mc(0);
    result.library_counters = read_library_counters(0);
    if (progress) progress(result.frames, result.frames);
    return result;
}

}  // namespace eis_sim
