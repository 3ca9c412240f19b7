// The half-grid threads in the states close must get the worker out of: a
// band still being computed when close comes, and a half-grid thread that
// could not be started.  The test program wraps pthread_create and
// calc_vcoord at link time to reach those states on demand.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "api/context.h"
#include "geometry/vcoord_band.h"
#include "geometry/vcoord_threads.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

using namespace std::chrono_literals;

namespace {
std::atomic<bool> g_fail_bottom_thread{false};
std::atomic<bool> g_hold_top_band{false};
std::atomic<bool> g_top_band_entered{false};
std::atomic<bool> g_top_band_done{false};
}  // namespace

extern "C" {
int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);
int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                          void *arg) {
    if (g_fail_bottom_thread.load() && start == eis::thread_bottom_half_vcoord) return EAGAIN;
    return __real_pthread_create(thread, attr, start, arg);
}

void __real__ZN3eis11calc_vcoordERNS_13eis_context_tERNS_12eis_window_tEi(eis::eis_context_t &,
                                                                          eis::eis_window_t &, int);
// A top band that takes until the channel is closing, and a while longer.
void __wrap__ZN3eis11calc_vcoordERNS_13eis_context_tERNS_12eis_window_tEi(
    eis::eis_context_t &ctx, eis::eis_window_t &area, int half) {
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
    ASSERT_TRUE(wait_for_log("thread_top_half_vcoord"));
    ASSERT_TRUE(wait_for_log("thread_bottom_half_vcoord"));
    app.push(make_frame(2, 33));
    ASSERT_TRUE(app.wait_syncs(1)) << log_capture::dump();
    EXPECT_EQ(app.syncs().back().sync.frame_pts, 2u);
    ASSERT_TRUE(closes_within(app));
}

}  // namespace
}  // namespace eis_test
