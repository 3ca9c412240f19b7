// The half-grid threads in the states close must get the worker out of: a
// band still being computed when close comes, and a half-grid thread that
// could not be started; and the worker's side of their life: frames dropped
// until both have started, their names, the join order at the end.  The test
// program wraps pthread_create, pthread_join and calc_vcoord at link time to
// reach those states on demand.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "channel/context.h"
#include "geometry/vcoord_band.h"
#include "geometry/vcoord_threads.h"
#include "support/fake_app.h"
#include "support/log_capture.h"
#include "support/thread_wakeups.h"

using namespace std::chrono_literals;

namespace {
std::atomic<bool> g_fail_bottom_thread{false};
std::atomic<bool> g_hold_bottom_start{false};
std::atomic<bool> g_fail_bottom_join{false};
std::atomic<bool> g_hold_top_band{false};
std::atomic<bool> g_top_band_entered{false};
std::atomic<bool> g_top_band_done{false};
std::atomic<pthread_t> g_bottom_handle{};

std::mutex g_record_lock;
std::vector<pthread_t> g_joined;    // every handle the library joined, in order
std::string g_band_thread_name[3];  // by band selector: name of the thread that ran it

// A bottom-half thread that is slow to start: it runs once the test lets it.
void *held_bottom_half(void *arg) {
    const auto limit = std::chrono::steady_clock::now() + 10s;
    while (g_hold_bottom_start.load() && std::chrono::steady_clock::now() < limit) usleep(100);
    return eis::thread_bottom_half_vcoord(arg);
}
}  // namespace

extern "C" {
int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                          void *arg) {
    const bool bottom = start == eis::thread_bottom_half_vcoord;
    if (bottom && g_fail_bottom_thread.load()) return EAGAIN;
    if (bottom && g_hold_bottom_start.load()) start = held_bottom_half;
    const int rc = __real_pthread_create(thread, attr, start, arg);
    if (bottom && rc == 0) g_bottom_handle = *thread;
    return rc;
}

int __real_pthread_join(pthread_t, void **);
int __wrap_pthread_join(pthread_t thread, void **result) {
    {
        std::lock_guard<std::mutex> guard(g_record_lock);
        g_joined.push_back(thread);
    }
    if (g_fail_bottom_join.load() && thread == g_bottom_handle.load()) return ESRCH;
    return __real_pthread_join(thread, result);
}

void __real__ZN3eis11calc_vcoordERNS_13eis_context_tERNS_12eis_window_tEi(eis::eis_context_t &,
                                                                          eis::eis_window_t &, int);
// A top band that takes until the channel is closing, and a while longer.
void __wrap__ZN3eis11calc_vcoordERNS_13eis_context_tERNS_12eis_window_tEi(eis::eis_context_t &ctx,
                                                                          eis::eis_window_t &area,
                                                                          int half) {
    if (half == eis::BAND_TOP || half == eis::BAND_BOTTOM) {
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard<std::mutex> guard(g_record_lock);
        g_band_thread_name[half] = name;
    }
    if (half == eis::BAND_TOP && g_hold_top_band.load()) {
        g_top_band_entered = true;
        const auto limit = std::chrono::steady_clock::now() + 10s;
        while (eis::is_running(ctx) && std::chrono::steady_clock::now() < limit) usleep(100);
        usleep(20000);
    }
    __real__ZN3eis11calc_vcoordERNS_13eis_context_tERNS_12eis_window_tEi(ctx, area, half);
    if (half == eis::BAND_TOP && g_hold_top_band.load()) g_top_band_done = true;
}
}

namespace eis_test {
namespace {

bool closes_within(FakeApp &app, std::chrono::seconds limit = 5s) {
    auto done = std::async(std::launch::async, [&] { return app.close(); });
    if (done.wait_for(limit) != std::future_status::ready) std::abort();
    return done.get() == 0;
}

bool wait_until(const std::atomic<bool> &flag, std::chrono::seconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!flag.load()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool wait_for_log(const std::string &func, std::chrono::seconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (log_capture::find(Level::debug, func).empty()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

bool wait_for_text(const std::string &func, const std::string &text,
                   std::chrono::seconds limit = 5s) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!log_capture::contains(Level::debug, func, text)) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// After a re-open: both new half-grid threads are in their loop.  Close left
// both ended bits set, and each thread clears its own as it starts.  (Set-up
// clears them too, so this says nothing after a first open.)
bool wait_threads_started(uint32_t channel, std::chrono::seconds limit = 5s) {
    const eis::eis_context_t &ctx = *eis::channel_context(channel);
    const auto end = std::chrono::steady_clock::now() + limit;
    while ((eis::shared_load(ctx.vcoord_flags, std::memory_order_acquire) &
            (eis::VCOORD_TOP_HALF_ENDED | eis::VCOORD_BOT_HALF_ENDED)) != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// Close while the worker waits for a band: the worker stops waiting, sends
// nothing, and reads no grid the top-half thread is still writing (the
// sanitizer build would see that read); the thread finishes its band first.
TEST(HalfGridThreads, CloseDuringTheHandShake) {
    log_capture::clear();
    FakeApp app(0);
    app.setup().warp_calc_mode = 0;
    ASSERT_EQ(app.do_setup(), 0) << log_capture::dump();
    ASSERT_EQ(app.enable(1), 0);
    g_hold_top_band = true;
    ASSERT_EQ(app.open(), 0);
    app.push(make_frame(1, 33));
    app.push(make_frame(2, 33));
    ASSERT_TRUE(wait_until(g_top_band_entered));

    ASSERT_TRUE(closes_within(app));
    g_hold_top_band = false;

    EXPECT_TRUE(g_top_band_done.load());
    EXPECT_EQ(app.sync_count(), 0u);
    EXPECT_EQ(app.delivered_count(), 1u);
    const uint32_t flags = eis::channel_context(0)->vcoord_flags;
    EXPECT_EQ(flags, eis::VCOORD_TOP_HALF_ENDED | eis::VCOORD_BOT_HALF_ENDED);
    EXPECT_TRUE(log_capture::contains(Level::debug, "thread_top_half_vcoord",
                                      "Channel 0 top_half_vcoord end!\n"));
    EXPECT_TRUE(log_capture::contains(Level::debug, "thread_generate_warp_vector",
                                      "Channel 0: generate_warp_vector end!\n"));
}

// A half-grid thread that cannot be started: the other one is joined, which
// returns once close has stopped it, and no frame is fetched at all.
TEST(HalfGridThreads, FailedStartProcessesNoFrameAndClosePromptly) {
    log_capture::clear();
    FakeApp app(1);
    app.setup().warp_calc_mode = 0;
    ASSERT_EQ(app.do_setup(), 0) << log_capture::dump();
    ASSERT_EQ(app.enable(1), 0);
    g_fail_bottom_thread = true;
    ASSERT_EQ(app.open(), 0);
    // The top-half thread runs; the worker is held in its join.
    ASSERT_TRUE(wait_for_log("thread_top_half_vcoord"));

    ASSERT_TRUE(closes_within(app));
    g_fail_bottom_thread = false;

    EXPECT_EQ(app.call_count(), 0u);
    EXPECT_TRUE(log_capture::find(Level::debug, "thread_bottom_half_vcoord").empty());
    EXPECT_EQ(log_capture::texts_of("thread_generate_warp_vector"),
              (std::vector<std::string>{"Channel 1: generate_warp_vector start!\n",
                                        "Channel 1: generate_warp_vector end!\n"}));
    const eis::eis_context_t &ctx = *eis::channel_context(1);
    EXPECT_EQ(ctx.th_id_top_half, pthread_t{});
    EXPECT_EQ(ctx.th_id_bot_half, pthread_t{});

    // The next open starts both threads and works normally once they have
    // announced themselves (frames before that are dropped).
    log_capture::clear();
    ASSERT_EQ(app.enable(1), 0);  // close switched output off
    ASSERT_EQ(app.open(), 0);
    ASSERT_TRUE(wait_threads_started(1));
    app.push(make_frame(2, 33));
    ASSERT_TRUE(app.wait_syncs(1)) << log_capture::dump();
    EXPECT_EQ(app.syncs().back().sync.frame_pts, 2u);
    ASSERT_TRUE(closes_within(app));
}

// After a re-open, until both new half-grid threads have announced
// themselves there is nobody to compute the vertical grid: a frame delivered
// then is applied but dropped before any filtering.  The threads carry names
// Linux can keep.
TEST(HalfGridThreads, FramesAreDroppedBeforeFilteringUntilBothThreadsRun) {
    log_capture::clear();
    FakeApp app(3);
    app.setup().warp_calc_mode = 0;
    ASSERT_EQ(app.do_setup(), 0) << log_capture::dump();
    ASSERT_EQ(app.open(), 0);
    ASSERT_TRUE(closes_within(app));  // leaves both ended bits set

    log_capture::clear();
    ASSERT_EQ(app.enable(1), 0);
    g_hold_bottom_start = true;
    ASSERT_EQ(app.open(), 0);
    ASSERT_TRUE(wait_for_log("thread_top_half_vcoord"));

    const eis::eis_context_t &ctx = *eis::channel_context(3);
    app.push(make_frame(1, 33, 40, 40, 40));
    ASSERT_TRUE(app.wait_processed(1));
    EXPECT_EQ(ctx.cur_frame_pts, 1u);  // the frame information was applied
    EXPECT_EQ(ctx.sample_count, 33);
    for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(ctx.filter_angle[axis], 0.0) << axis;
    EXPECT_EQ(ctx.angle_sample_count, 0);
    EXPECT_EQ(app.sync_count(), 0u);

    g_hold_bottom_start = false;
    ASSERT_TRUE(wait_threads_started(3));
    app.push(make_frame(2, 33, 40, 40, 40));
    ASSERT_TRUE(app.wait_syncs(1)) << log_capture::dump();
    EXPECT_EQ(app.syncs()[0].sync.frame_pts, 2u);
    EXPECT_NE(ctx.filter_angle[eis::AXIS_YAW], 0.0);
    ASSERT_TRUE(closes_within(app));

    std::lock_guard<std::mutex> guard(g_record_lock);
    EXPECT_EQ(g_band_thread_name[eis::BAND_TOP], "top_half_vcoord");
    EXPECT_EQ(g_band_thread_name[eis::BAND_BOTTOM], "bottom_half_vco");
}

// Between frames the half-grid threads sleep until the worker requests their
// bands (100-microsecond polling would wake them thousands of times in the
// window below); a request still gets both bands, and close still ends them
// at once.
TEST(HalfGridThreads, IdleThreadsSleepUntilWorkOrClose) {
    log_capture::clear();
    FakeApp app(0);
    app.setup().warp_calc_mode = 0;
    ASSERT_EQ(app.do_setup(), 0) << log_capture::dump();
    ASSERT_EQ(app.enable(1), 0);
    ASSERT_EQ(app.open(), 0);
    ASSERT_TRUE(wait_for_text("thread_generate_warp_vector",
                              "Channel 0: Create calc_vcoord threads successfully.\n"));
    ASSERT_TRUE(wait_threads_started(0));
    app.push(make_frame(1, 33, 40, 40, 40));
    ASSERT_TRUE(app.wait_syncs(1)) << log_capture::dump();

    const long before = half_grid_wakeups();
    std::this_thread::sleep_for(300ms);
    const long idle = half_grid_wakeups() - before;
    ASSERT_GE(before, 0);
    EXPECT_LE(idle, 4);

    app.push(make_frame(2, 33, 40, 40, 40));
    ASSERT_TRUE(app.wait_syncs(2)) << log_capture::dump();
    EXPECT_EQ(app.syncs()[1].sync.frame_pts, 2u);
    EXPECT_EQ(app.syncs()[1].cmd.ver_enable, 1);
    ASSERT_TRUE(closes_within(app));
    EXPECT_EQ(eis::channel_context(0)->vcoord_flags,
              eis::VCOORD_TOP_HALF_ENDED | eis::VCOORD_BOT_HALF_ENDED);
}

// At its end the worker joins the bottom-half thread first; a join that
// fails is reported on the standard output and its handle kept.
TEST(HalfGridThreads, BottomJoinedFirstAndAFailedJoinKeepsItsHandle) {
    log_capture::clear();
    FakeApp app(2);
    app.setup().warp_calc_mode = 0;
    ASSERT_EQ(app.do_setup(), 0) << log_capture::dump();
    ASSERT_EQ(app.open(), 0);
    // The handles are stored before this message.
    ASSERT_TRUE(wait_for_text("thread_generate_warp_vector",
                              "Channel 2: Create calc_vcoord threads successfully.\n"));
    eis::eis_context_t &ctx = *eis::channel_context(2);
    const pthread_t top = ctx.th_id_top_half;
    const pthread_t bottom = ctx.th_id_bot_half;
    ASSERT_NE(top, pthread_t{});
    ASSERT_NE(bottom, pthread_t{});
    {
        std::lock_guard<std::mutex> guard(g_record_lock);
        g_joined.clear();
    }

    g_fail_bottom_join = true;
    testing::internal::CaptureStdout();
    const bool closed = closes_within(app);
    const std::string out = testing::internal::GetCapturedStdout();
    g_fail_bottom_join = false;
    ASSERT_TRUE(closed);

    EXPECT_EQ(out, "Read thread th_id_bot_half " + std::to_string(static_cast<long>(bottom)) +
                       " exit code = " + std::to_string(ESRCH) + "\n");
    EXPECT_EQ(ctx.th_id_bot_half, bottom);
    EXPECT_EQ(ctx.th_id_top_half, pthread_t{});
    std::vector<pthread_t> half_joins;
    {
        std::lock_guard<std::mutex> guard(g_record_lock);
        for (pthread_t t : g_joined)
            if (t == top || t == bottom) half_joins.push_back(t);
    }
    EXPECT_EQ(half_joins, (std::vector<pthread_t>{bottom, top}));

    // The thread itself has ended; reap it.
    EXPECT_EQ(__real_pthread_join(bottom, nullptr), 0);
    ctx.th_id_bot_half = pthread_t{};
}

}  // namespace
}  // namespace eis_test
