/*
 * Acts as the camera application behind one library channel. The constructor enters the app in a
 * per-channel table, and the plain callback functions in the setup record use that table to reach
 * it. A statistics request takes the next scripted frame or asks a hook, a frame-sync call is
 * copied into a recording, and both wake threads blocked in the wait functions. One mutex guards
 * script, hooks and recordings, but hooks run without it. The destructor closes the channel before
 * it gives up the table entry.
 */
#include "support/fake_app.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <stdexcept>

#include "support/setup_builder.h"

namespace eis_test {

namespace {

std::mutex g_apps_lock;
// Borrowed pointers, guarded by g_apps_lock. app_of() drops the lock before the app is used, so
// the table does not keep an app alive during a callback.
FakeApp *g_apps[EIS_MAX_CHANNELS] = {};

FakeApp *app_of(int channel) {
    std::lock_guard<std::mutex> guard(g_apps_lock);
    return g_apps[channel];
}

template <int C>
int get_stats_thunk(eis_stats_t *stats, eis_frame_info_t *info) {
    FakeApp *app = app_of(C);
    return app ? app->on_get_stats(stats, info) : 1;
}

template <int C>
void frame_sync_thunk(eis_warp_cmd_t *cmd, eis_sync_info_t *sync) {
    if (FakeApp *app = app_of(C)) app->on_frame_sync(cmd, sync);
}

// Indexed by channel. Four entries are written out: a larger EIS_MAX_CHANNELS would leave null
// callbacks at the end, a smaller one would not compile.
constexpr eis_get_stats_rt_func_t kStatsThunks[EIS_MAX_CHANNELS] = {
    get_stats_thunk<0>, get_stats_thunk<1>, get_stats_thunk<2>, get_stats_thunk<3>};
constexpr eis_apply_frame_sync_func_t kSyncThunks[EIS_MAX_CHANNELS] = {
    frame_sync_thunk<0>, frame_sync_thunk<1>, frame_sync_thunk<2>, frame_sync_thunk<3>};

bool all_zero(const void *p, size_t n) {
    const auto *b = static_cast<const uint8_t *>(p);
    for (size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

}  // namespace

ScriptedFrame make_frame(uint32_t pts, int samples, int16_t gyro_x, int16_t gyro_y, int16_t gyro_z,
                         float shutter_ms, uint32_t first_counter) {
    ScriptedFrame f;
    std::memset(&f.stats, 0, sizeof f.stats);
    std::memset(&f.info, 0, sizeof f.info);
    f.stats.sample_count = static_cast<uint32_t>(samples);
    for (int i = 0; i < samples && i < EIS_MAX_GYRO_SAMPLES; ++i) {
        eis_gyro_sample_t &s = f.stats.samples[i];
        s.counter = first_counter + static_cast<uint32_t>(i);
        s.gyro_x = gyro_x;
        s.gyro_y = gyro_y;
        s.gyro_z = gyro_z;
    }
    f.info.frame_pts = pts;
    f.info.shutter_time = shutter_ms;
    return f;
}

std::function<int(eis_stats_t *, eis_frame_info_t *)> endless_frames(
    std::chrono::microseconds pause, int16_t gyro_x, int16_t gyro_y, int16_t gyro_z) {
    // on_get_stats() copies the hook for each request, so the counter is shared through a pointer;
    // one held by value would start again at 1000 in each copy. fetch_add returns the old value:
    // 1000 first, then 1033.
    auto pts = std::make_shared<std::atomic<uint32_t>>(1000);
    return [=](eis_stats_t *stats, eis_frame_info_t *info) {
        std::this_thread::sleep_for(pause);
        const ScriptedFrame f = make_frame(pts->fetch_add(33), 33, gyro_x, gyro_y, gyro_z);
        // Only these fields are written; the rest of the request record, such as rt_param and
        // pdata, stays as the library passed it. Sample counters run from 0 to 32 in each frame.
        stats->sample_count = f.stats.sample_count;
        std::memcpy(stats->samples, f.stats.samples, sizeof stats->samples);
        info->frame_pts = f.info.frame_pts;
        info->shutter_time = f.info.shutter_time;
        return 0;
    };
}

std::vector<ScriptedFrame> panning_frames(int count, int16_t gyro_z) {
    std::vector<ScriptedFrame> frames;
    for (int i = 0; i < count; ++i)
        frames.push_back(make_frame(1000 + 33 * static_cast<uint32_t>(i), 33, 0, 0, gyro_z));
    return frames;
}

std::string first_difference(const std::vector<RecordedSync> &a,
                             const std::vector<RecordedSync> &b) {
    if (a.size() != b.size())
        return std::to_string(a.size()) + " commands against " + std::to_string(b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        const std::string frame = "command " + std::to_string(i) + ": ";
        // A raw compare of the command, padding included. The sync record, thread and zero flags
        // are not compared.
        if (std::memcmp(&a[i].cmd, &b[i].cmd, sizeof a[i].cmd) != 0) return frame + "record";
        if (a[i].hor_table != b[i].hor_table) return frame + "horizontal table";
        if (a[i].ver_table != b[i].ver_table) return frame + "vertical table";
    }
    return "";
}

FakeApp::FakeApp(uint32_t channel)
    : channel_(channel),
      setup_(default_setup(channel)),
      hor_(EIS_WARP_TABLE_BUFFER_SIZE),
      ver_(EIS_WARP_TABLE_BUFFER_SIZE) {
    if (channel >= EIS_MAX_CHANNELS) throw std::invalid_argument("channel");
    setup_.hor_table_addr = hor_.as_i16();
    setup_.ver_table_addr = ver_.as_i16();
    setup_.eis_callback_ops.get_stats_rt = kStatsThunks[channel];
    setup_.eis_frame_sync.func_apply_frame_sync = kSyncThunks[channel];
    std::lock_guard<std::mutex> guard(g_apps_lock);
    g_apps[channel] = this;
}

FakeApp::~FakeApp() {
    // Never leave a worker calling into a destroyed app.
    eis_close_mc(channel_);
    // Locked only after the close, because a callback still running needs this mutex in app_of()
    // to get through.
    std::lock_guard<std::mutex> guard(g_apps_lock);
    // A later app on the same channel overwrites the entry, which must then stay in place.
    if (g_apps[channel_] == this) g_apps[channel_] = nullptr;
}

int FakeApp::register_user_context(void *pdata) {
    std::memset(&user_context_, 0, sizeof user_context_);
    user_context_.pdata = pdata;
    return eis_setup_user_context(channel_, &user_context_);
}

void FakeApp::push(const ScriptedFrame &frame) {
    std::lock_guard<std::mutex> guard(lock_);
    script_.push_back(frame);
    changed_.notify_all();
}

size_t FakeApp::pending() const {
    std::lock_guard<std::mutex> guard(lock_);
    return script_.size();
}

void FakeApp::set_idle_result(int result) {
    std::lock_guard<std::mutex> guard(lock_);
    idle_result_ = result;
}

void FakeApp::set_stats_hook(std::function<int(eis_stats_t *, eis_frame_info_t *)> hook) {
    std::lock_guard<std::mutex> guard(lock_);
    stats_hook_ = std::move(hook);
}

void FakeApp::set_sync_hook(std::function<void(eis_warp_cmd_t *, eis_sync_info_t *)> hook) {
    std::lock_guard<std::mutex> guard(lock_);
    sync_hook_ = std::move(hook);
}

int FakeApp::on_get_stats(eis_stats_t *stats, eis_frame_info_t *info) {
    std::function<int(eis_stats_t *, eis_frame_info_t *)> hook;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Counted before the outcome is known, so an idle call also tells wait_processed() that
        // the worker is back.
        ++calls_;
        // Copied out so that it runs without lock_ and may itself call push() or other locking
        // methods.
        hook = stats_hook_;
    }
    int result;
    eis_frame_info_t received = *info;
    if (hook) {
        result = hook(stats, info);
    } else {
        std::lock_guard<std::mutex> guard(lock_);
        if (script_.empty()) {
            changed_.notify_all();
            return idle_result_;
        }
        ScriptedFrame f = script_.front();
        script_.pop_front();
        result = f.result;
        // A scripted failure uses up its entry but writes nothing and is not counted as delivered.
        if (result == 0) {
            stats->sample_count = f.stats.sample_count;
            std::memcpy(stats->samples, f.stats.samples, sizeof stats->samples);
            // Saved because the assignment below replaces the whole record, while these values
            // must survive from the request.
            const eis_rt_param_t rt = f.rt_param ? *f.rt_param : info->rt_param;
            const uint8_t channel = info->channel;
            void *pdata = info->pdata;
            *info = f.info;
            info->channel = channel;
            info->pdata = pdata;
            info->rt_param = rt;
            // Kept in a member because the request record gets a pointer to it and f ends with
            // this block. The next successful scripted frame overwrites it.
            current_shift_ = f.gyro_shift_update;
            info->gyro_shift_update = current_shift_ ? &*current_shift_ : nullptr;
        }
    }
    std::lock_guard<std::mutex> guard(lock_);
    if (result == 0) {
        // calls_ is this request's own number as long as requests for a channel do not overlap. A
        // frame delivered on call 3 stores 3, and wait_processed(1) succeeds once calls_ reaches
        // 4.
        delivery_call_index_.push_back(calls_);
        requests_.push_back(received);
    }
    changed_.notify_all();
    return result;
}

void FakeApp::on_frame_sync(eis_warp_cmd_t *cmd, eis_sync_info_t *sync) {
    RecordedSync r;
    r.cmd = *cmd;
    r.sync = *sync;
    const auto *h = static_cast<const int16_t *>(hor_.data());
    const auto *v = static_cast<const int16_t *>(ver_.data());
    r.hor_table.assign(h, h + hor_.size() / 2);
    r.ver_table.assign(v, v + ver_.size() / 2);
    r.hor_zero_before_call = all_zero(hor_.data(), EIS_WARP_TABLE_BUFFER_SIZE);
    r.ver_zero_before_call = all_zero(ver_.data(), EIS_WARP_TABLE_BUFFER_SIZE);
    r.thread = std::this_thread::get_id();
    std::function<void(eis_warp_cmd_t *, eis_sync_info_t *)> hook;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Recorded before the hook runs, so wait_syncs() can return while the hook is still at
        // work.
        syncs_.push_back(std::move(r));
        hook = sync_hook_;
        changed_.notify_all();
    }
    if (hook) hook(cmd, sync);
}

size_t FakeApp::call_count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return calls_;
}

size_t FakeApp::delivered_count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return delivery_call_index_.size();
}

std::vector<eis_frame_info_t> FakeApp::requests() const {
    std::lock_guard<std::mutex> guard(lock_);
    return requests_;
}

std::vector<RecordedSync> FakeApp::syncs() const {
    std::lock_guard<std::mutex> guard(lock_);
    return syncs_;
}

size_t FakeApp::sync_count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return syncs_.size();
}

// Keeps calls_ and delivery_call_index_: wait_processed() goes on counting from construction,
// while wait_syncs() starts again from zero.
void FakeApp::clear_recordings() {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.clear();
    syncs_.clear();
}

// pred runs with lock_ held, so it must read the members directly; calling pending() or
// sync_count() from it would lock the same mutex twice.
template <class Pred>
bool FakeApp::wait_for(Pred pred, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> guard(lock_);
    return changed_.wait_for(guard, timeout, [&] { return pred(); });
}

bool FakeApp::wait_calls(size_t n, std::chrono::milliseconds timeout) const {
    return wait_for([&] { return calls_ >= n; }, timeout);
}

bool FakeApp::wait_processed(size_t n, std::chrono::milliseconds timeout) const {
    return wait_for(
        [&] {
            // Zero is tested first because n - 1 would wrap around.
            return n == 0 ||
                   (delivery_call_index_.size() >= n && calls_ > delivery_call_index_[n - 1]);
        },
        timeout);
}

bool FakeApp::wait_syncs(size_t n, std::chrono::milliseconds timeout) const {
    return wait_for([&] { return syncs_.size() >= n; }, timeout);
}

}  // namespace eis_test
