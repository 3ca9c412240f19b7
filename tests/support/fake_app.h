// A fake camera application for tests of the public interface.
//
// It owns a setup record that points at its own callbacks and at two guarded
// table buffers, scripts the frames that get_stats_rt delivers, and records
// every statistics request and every frame-sync call (copies of the command,
// the sync record and both whole table buffers at call time).
//
// One FakeApp per channel at a time: the callbacks of each channel are
// distinct functions, so the app is found even before the library has filled
// any channel number into the records.
//
// Frame timing: the worker processes a delivered frame completely before it
// calls get_stats_rt again, so wait_processed(n) (the worker came back after
// the n-th delivered frame) means the n-th frame has been handled.
#ifndef EIS_TESTS_FAKE_APP_H
#define EIS_TESTS_FAKE_APP_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "eis.h"
#include "support/guarded_buffer.h"

namespace eis_test {

using namespace std::chrono_literals;

struct ScriptedFrame {
    int result = 0;           // what get_stats_rt returns; non-zero delivers nothing
    eis_stats_t stats{};      // sample_count and samples are copied into the library's buffer
    eis_frame_info_t info{};  // the out fields are copied into the request record
    // When set, replaces the rt_param block of the request record; otherwise
    // the library's block is handed back unchanged.
    std::optional<eis_rt_param_t> rt_param;
    std::optional<eis_gyro_sample_t> gyro_shift_update;
};

// A frame of `samples` identical gyro samples (rates in counts), counters
// continuing from first_counter.
ScriptedFrame make_frame(uint32_t pts, int samples, int16_t gyro_x = 0, int16_t gyro_y = 0,
                         int16_t gyro_z = 0, float shutter_ms = 1.0f, uint32_t first_counter = 0);

// A stats hook for FakeApp::set_stats_hook that delivers a make_frame() of 33
// samples with the given rates on every request, pts advancing by 33 from
// 1000, after sleeping `pause`: frames keep coming, so calls from other
// threads land in the middle of frames and of the half-grid hand-shake.
std::function<int(eis_stats_t *, eis_frame_info_t *)> endless_frames(
    std::chrono::microseconds pause, int16_t gyro_x = 0, int16_t gyro_y = 0, int16_t gyro_z = 0);

// `count` frames of 33 samples (a 1 kHz gyro at 30 fps) turning at a
// steady yaw rate, pts 1000, 1033, ...
std::vector<ScriptedFrame> panning_frames(int count, int16_t gyro_z);

struct RecordedSync {
    eis_warp_cmd_t cmd;
    eis_sync_info_t sync;
    std::vector<int16_t> hor_table;  // whole buffer
    std::vector<int16_t> ver_table;
    bool hor_zero_before_call;  // first 3072 bytes all zero at call time
    bool ver_zero_before_call;
    std::thread::id thread;
};

// "" when both runs sent the same commands and tables, byte for byte;
// otherwise the first difference, for the failure message.
std::string first_difference(const std::vector<RecordedSync> &a,
                             const std::vector<RecordedSync> &b);

class FakeApp {
public:
    explicit FakeApp(uint32_t channel);
    ~FakeApp();
    FakeApp(const FakeApp &) = delete;
    FakeApp &operator=(const FakeApp &) = delete;

    uint32_t channel() const { return channel_; }
    eis_setup_t &setup() { return setup_; }
    GuardedBuffer &hor_buffer() { return hor_; }
    GuardedBuffer &ver_buffer() { return ver_; }

    int do_setup() { return eis_setup_mc(channel_, &setup_); }
    int open() { return eis_open_mc(channel_); }
    int close() { return eis_close_mc(channel_); }
    int enable(uint32_t on) { return eis_enable_mc(channel_, on); }
    // Registers a user context whose pdata is `pdata`.
    int register_user_context(void *pdata);
    // Text of eis_dump_context for the sections of module_map.  Defined here
    // so that test programs linking the static library resolve the dump.
    std::string dump(uint32_t module_map) const {
        char *buf = nullptr;
        size_t len = 0;
        FILE *f = open_memstream(&buf, &len);
        if (f == nullptr) return {};
        (void)eis_dump_context(channel_, f, module_map);
        std::fclose(f);
        std::string text(buf, len);
        std::free(buf);
        return text;
    }

    // Sets the channel up from setup(), enables and opens it, delivers the
    // frames and closes it once each has been sent (bounded wait).  Returns
    // the commands sent, or nothing when a step failed.
    std::vector<RecordedSync> run_frames(const std::vector<ScriptedFrame> &frames) {
        clear_recordings();
        if (do_setup() != EIS_OK || enable(1) != EIS_OK || open() != EIS_OK) return {};
        for (const ScriptedFrame &f : frames) push(f);
        const bool all_sent = wait_syncs(frames.size());
        close();
        return all_sent ? syncs() : std::vector<RecordedSync>{};
    }

    // Script.
    void push(const ScriptedFrame &frame);
    size_t pending() const;
    // Returned while the script is empty (default 1: nothing yet).
    void set_idle_result(int result);
    // Replaces the script altogether: called for every get_stats_rt.
    void set_stats_hook(std::function<int(eis_stats_t *, eis_frame_info_t *)> hook);
    // Called inside every frame-sync call, after it was recorded.
    void set_sync_hook(std::function<void(eis_warp_cmd_t *, eis_sync_info_t *)> hook);

    // Recordings.
    size_t call_count() const;       // every get_stats_rt call
    size_t delivered_count() const;  // calls that delivered a frame
    std::vector<eis_frame_info_t> requests()
        const;  // request records of delivered frames, as received
    std::vector<RecordedSync> syncs() const;
    size_t sync_count() const;
    void clear_recordings();

    // Bounded waits; false on time-out.
    bool wait_calls(size_t n, std::chrono::milliseconds timeout = 5s) const;
    bool wait_processed(size_t n, std::chrono::milliseconds timeout = 5s) const;
    bool wait_syncs(size_t n, std::chrono::milliseconds timeout = 5s) const;

    // Callback bodies (public for the per-channel thunks).
    int on_get_stats(eis_stats_t *stats, eis_frame_info_t *info);
    void on_frame_sync(eis_warp_cmd_t *cmd, eis_sync_info_t *sync);

private:
    template <class Pred>
    bool wait_for(Pred pred, std::chrono::milliseconds timeout) const;

    uint32_t channel_;
    eis_setup_t setup_;
    GuardedBuffer hor_;
    GuardedBuffer ver_;
    eis_user_context_t user_context_{};

    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    std::deque<ScriptedFrame> script_;
    std::optional<eis_gyro_sample_t> current_shift_;  // pointed to by the last request
    int idle_result_ = 1;
    std::function<int(eis_stats_t *, eis_frame_info_t *)> stats_hook_;
    std::function<void(eis_warp_cmd_t *, eis_sync_info_t *)> sync_hook_;
    size_t calls_ = 0;
    std::vector<size_t> delivery_call_index_;
    std::vector<eis_frame_info_t> requests_;
    std::vector<RecordedSync> syncs_;
};

}  // namespace eis_test

#endif
