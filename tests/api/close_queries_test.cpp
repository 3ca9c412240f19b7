// Close against queries made by threads that a close may be waiting for.
//
// A common camera design has one thread that owns the warp engine:
// func_apply_frame_sync hands it each command and waits until it has been
// programmed, and the same thread queries the channel now and then.  A close
// waits for the worker (which may be waiting for that thread) and, with the
// restore at close, for the full-view callback (likewise): a query that had to
// wait for the close would close the circle.  These tests drive the pattern
// through the public functions; every wait has a bound, so a close that can
// no longer finish fails the test instead of hanging it.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "eis.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using eis_test::endless_frames;
using eis_test::FakeApp;
namespace logs = eis_test::log_capture;
using Clock = std::chrono::steady_clock;

// How long a callback waits for the engine thread before it gives up.  A
// working close never comes near it; a close that waits for the engine
// thread's query runs into it, and giving up unwinds the circle so the test
// can report it.
constexpr auto kHandOverLimit = 2s;

// A close that has not returned by then will not return at all: the process
// cannot continue with a channel stuck in it.
constexpr auto kCloseLimit = 30s;

bool is_full_view(const eis_warp_cmd_t &cmd) { return (cmd.cmd_flags & EIS_CMD_FULL_VIEW) != 0; }

// The application's engine thread.  It programs the commands handed to it in
// order; before each one, and every millisecond while it has nothing to
// program, it runs the query.
class EngineThread {
public:
    explicit EngineThread(std::function<void()> query)
        : query_(std::move(query)), thread_([this] { run(); }) {}
    ~EngineThread() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    EngineThread(const EngineThread &) = delete;
    EngineThread &operator=(const EngineThread &) = delete;

    // Runs on the engine thread after a command is taken and before the
    // query that precedes its programming.  Set before any command arrives.
    void set_before_program(std::function<void(const eis_warp_cmd_t &)> hook) {
        before_program_ = std::move(hook);
    }

    // The body of func_apply_frame_sync: hands the command over and waits
    // until it is programmed.  False when that took longer than the limit.
    bool program(const eis_warp_cmd_t &cmd) {
        std::unique_lock<std::mutex> guard(lock_);
        queue_.push_back(cmd);
        const uint64_t ticket = ++handed_;
        changed_.notify_all();
        return changed_.wait_for(guard, kHandOverLimit,
                                 [&] { return programmed_count_ >= ticket; });
    }

    std::vector<eis_warp_cmd_t> programmed() const {
        std::lock_guard<std::mutex> guard(lock_);
        return programmed_;
    }

private:
    void run() {
        std::unique_lock<std::mutex> guard(lock_);
        while (!stop_) {
            if (queue_.empty()) {
                guard.unlock();
                query_();
                guard.lock();
                changed_.wait_for(guard, 1ms, [&] { return stop_ || !queue_.empty(); });
                continue;
            }
            const eis_warp_cmd_t cmd = queue_.front();
            queue_.pop_front();
            guard.unlock();
            if (before_program_) before_program_(cmd);
            query_();
            guard.lock();
            programmed_.push_back(cmd);
            ++programmed_count_;
            changed_.notify_all();
        }
    }

    std::function<void()> query_;
    std::function<void(const eis_warp_cmd_t &)> before_program_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<eis_warp_cmd_t> queue_;
    uint64_t handed_ = 0;
    uint64_t programmed_count_ = 0;
    std::vector<eis_warp_cmd_t> programmed_;
    bool stop_ = false;
    std::thread thread_;  // last: started once everything above exists
};

// The three queries an application makes at any time; each answers EIS_OK on
// a running channel with vibration detection on.
using Query = int (*)(uint32_t channel);

int query_vibration(uint32_t channel) {
    eis_vibrate_freq_t freq;
    return eis_get_vibrate_frequency_mc(channel, &freq);
}

int query_dump(uint32_t channel) {
    FILE *sink = std::fopen("/dev/null", "w");
    if (sink == nullptr) return EIS_ERR_STATE;
    const int rc = eis_dump_context(channel, sink, EIS_MODULE_ALL);
    std::fclose(sink);
    return rc;
}

int query_user_context(uint32_t channel) {
    static int pdata = 0;
    eis_user_context_t user{};
    user.pdata = &pdata;
    return eis_setup_user_context(channel, &user);
}

struct QueryCase {
    const char *name;
    Query query;
};
const QueryCase kQueries[] = {
    {"vibration", query_vibration},
    {"dump", query_dump},
    {"user context", query_user_context},
};

// A channel with the restore at close, vibration detection and frames that
// keep coming, so a close always finds the worker busy.
void prepare(FakeApp &app) {
    app.setup().flags |= EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE;
    app.setup().vibration_control |= EIS_VIB_DETECT_ENABLE;
    app.set_stats_hook(endless_frames(1ms));
}

// Runs close on a thread of its own and waits for it within kCloseLimit.
// start() may run on another thread than started() and finish().
class Closer {
public:
    void start(FakeApp &app) {
        result_ = std::async(std::launch::async, [&app] { return app.close(); });
        started_.store(true, std::memory_order_release);
    }
    bool started() const { return started_.load(std::memory_order_acquire); }
    int finish() {
        if (result_.wait_for(kCloseLimit) != std::future_status::ready) {
            std::fprintf(stderr, "close did not return within %lld s\n",
                         static_cast<long long>(kCloseLimit / 1s));
            std::abort();
        }
        return result_.get();
    }

private:
    std::future<int> result_;
    std::atomic<bool> started_{false};
};

// The engine thread queries the closing channel while the close waits for it:
// in the per-frame callback (close is joining the worker, which waits for the
// engine) or in the full-view callback of the restore (close waits there
// itself).  Every close returns with the full-view command programmed.
TEST(CloseQueries, EngineThreadQueriesTheClosingChannel) {
    constexpr uint32_t kChannel = 1;
    for (const QueryCase &q : kQueries) {
        for (const bool wait_in_full_view : {false, true}) {
            SCOPED_TRACE(std::string(q.name) + (wait_in_full_view ? ", full-view callback waits"
                                                                  : ", per-frame callback waits"));
            logs::clear();
            // Declared so that the app, whose destructor closes the channel
            // once more, goes after the closer and before the engine.
            std::atomic<bool> set_up{false};  // queries before it find detection off
            std::atomic<int> failed_queries{0};
            std::atomic<int> late_hand_overs{0};
            int frames = 0;  // per-frame commands taken by the engine thread
            EngineThread engine([&] {
                if (!set_up.load()) return;
                if (q.query(kChannel) != EIS_OK) failed_queries.fetch_add(1);
            });
            FakeApp app(kChannel);
            Closer closer;
            prepare(app);
            ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
            set_up.store(true);
            ASSERT_EQ(app.enable(1), EIS_OK);
            if (!wait_in_full_view) {
                // The third frame's command is held while close starts: the
                // worker waits in its callback while close joins it, and the
                // query comes once close has had ample time to begin the join.
                engine.set_before_program([&](const eis_warp_cmd_t &cmd) {
                    if (is_full_view(cmd) || ++frames != 3) return;
                    closer.start(app);
                    std::this_thread::sleep_for(200ms);
                });
            }
            app.set_sync_hook([&](eis_warp_cmd_t *cmd, eis_sync_info_t *) {
                if (!wait_in_full_view || is_full_view(*cmd))
                    if (!engine.program(*cmd)) late_hand_overs.fetch_add(1);
            });

            ASSERT_EQ(app.open(), EIS_OK);
            ASSERT_TRUE(app.wait_syncs(3)) << logs::dump();
            if (wait_in_full_view) closer.start(app);
            // The per-frame case starts its close from the engine thread once
            // the third command reached it.
            for (int i = 0; i < 500 && !closer.started(); ++i) std::this_thread::sleep_for(10ms);
            ASSERT_TRUE(closer.started());
            EXPECT_EQ(closer.finish(), EIS_OK) << logs::dump();

            EXPECT_EQ(late_hand_overs.load(), 0) << "a callback waited for the engine in vain";
            EXPECT_EQ(failed_queries.load(), 0);
            const std::vector<eis_warp_cmd_t> programmed = engine.programmed();
            ASSERT_FALSE(programmed.empty());
            EXPECT_TRUE(is_full_view(programmed.back()))
                << "the full-view command was not programmed";
            EXPECT_EQ(std::count_if(programmed.begin(), programmed.end(), is_full_view), 1);
        }
    }
}

// Send times of a channel's commands, recorded in its frame-sync callback.
class SendTimes {
public:
    void record() {
        std::lock_guard<std::mutex> guard(lock_);
        times_.push_back(Clock::now());
    }
    std::vector<Clock::time_point> get() const {
        std::lock_guard<std::mutex> guard(lock_);
        return times_;
    }
    size_t count_after(Clock::time_point t) const {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<size_t>(std::count_if(times_.begin(), times_.end(),
                                                 [t](Clock::time_point s) { return s > t; }));
    }

private:
    mutable std::mutex lock_;
    std::vector<Clock::time_point> times_;
};

// Channel 0's callback queries channel 1 on every frame while channel 1
// closes, its full-view callback taking its time as an engine would.  The
// queries do not wait for that close: channel 0 goes on sending at its own
// pace.  Measured as the longest gap between channel 0's sends that overlaps
// the close, against the longest gap before it.
// Channel 0's longest gap between sends before and during channel 1's
// close, whose full view takes kFullViewProgramming to program.
struct CrossChannelGaps {
    Clock::duration before{0};
    Clock::duration during{0};
};

// The full view takes this long to program; a query that waited for the
// close would hold channel 0 back at least as long.
constexpr auto kFullViewProgramming = 150ms;

void measure_cross_channel_gaps(CrossChannelGaps &out) {
    constexpr uint32_t kClosing = 1;

    SendTimes sends;
    std::atomic<int> failed_queries{0};
    std::string first_failure;  // written by channel 0's worker, read after its close
    int turn = 0;               // channel 0's worker alone
    FakeApp own(0);
    FakeApp closing(kClosing);
    prepare(own);
    prepare(closing);
    own.set_sync_hook([&](eis_warp_cmd_t *, eis_sync_info_t *) {
        const QueryCase &q = kQueries[turn++ % std::size(kQueries)];
        const int rc = q.query(kClosing);
        if (rc != EIS_OK && failed_queries.fetch_add(1) == 0)
            first_failure = std::string(q.name) + " returned " + std::to_string(rc);
        sends.record();
    });
    closing.set_sync_hook([&](eis_warp_cmd_t *cmd, eis_sync_info_t *) {
        if (is_full_view(*cmd)) std::this_thread::sleep_for(kFullViewProgramming);
    });
    // Both channels are set up before either runs: channel 0's first frame
    // already queries channel 1, which answers only once it is set up.
    for (FakeApp *app : {&own, &closing}) ASSERT_EQ(app->do_setup(), EIS_OK) << logs::dump();
    for (FakeApp *app : {&own, &closing}) {
        ASSERT_EQ(app->enable(1), EIS_OK);
        ASSERT_EQ(app->open(), EIS_OK);
    }
    ASSERT_TRUE(own.wait_syncs(20)) << logs::dump();
    ASSERT_TRUE(closing.wait_syncs(3)) << logs::dump();

    const Clock::time_point close_begin = Clock::now();
    Closer closer;
    closer.start(closing);
    EXPECT_EQ(closer.finish(), EIS_OK);
    const Clock::time_point close_end = Clock::now();
    for (int i = 0; i < 500 && sends.count_after(close_end) < 5; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(own.close(), EIS_OK);

    const std::vector<Clock::time_point> t = sends.get();
    for (size_t i = 1; i < t.size(); ++i) {
        const Clock::duration gap = t[i] - t[i - 1];
        if (t[i] <= close_begin)
            out.before = std::max(out.before, gap);
        else if (t[i - 1] < close_end)
            out.during = std::max(out.during, gap);
    }
    ASSERT_GT(sends.count_after(close_end), 4u) << "channel 0 stopped sending";
    EXPECT_EQ(failed_queries.load(), 0) << first_failure;
}

TEST(CloseQueries, QueryFromAnotherChannelDoesNotWaitForTheClose) {
    // Channel 0 may be slowed by at most this much.  The library keeps the
    // delay within 10 ms; the bound is half the full view, so that a
    // sanitizer build on a busy machine passes while a query that waits for
    // the close (delayed by the whole kFullViewProgramming) cannot.
    constexpr auto kDelayBound = kFullViewProgramming / 2;
    // A query that waits for the close delays channel 0 by the whole full
    // view in every attempt; a busy machine delays it only now and then, so
    // one attempt within the bound out of a few shows the library does not
    // wait.
    constexpr int kAttempts = 5;

    const auto ms = [](Clock::duration d) {
        return std::chrono::duration<double, std::milli>(d).count();
    };
    std::string seen;
    bool within = false;
    for (int attempt = 0; attempt < kAttempts && !within; ++attempt) {
        CrossChannelGaps gaps;
        measure_cross_channel_gaps(gaps);
        if (HasFatalFailure()) return;
        char line[96];
        std::snprintf(line, sizeof line, " %.1f ms (before the close: %.1f ms);", ms(gaps.during),
                      ms(gaps.before));
        std::printf("longest gap of channel 0 during the close:%s\n", line);
        within = gaps.during <= gaps.before + kDelayBound;
        seen += line;
    }
    EXPECT_TRUE(within) << "channel 0 waited for the close of channel 1 in every attempt; "
                           "longest gaps during the close:"
                        << seen;
}

}  // namespace
