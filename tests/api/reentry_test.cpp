// Calls back into the library from inside a callback: on the callback's own
// channel, setup, open and close are refused at once instead of waiting for
// themselves; every other call, and every call on another channel, works.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <map>
#include <memory>
#include <string>

#include "eis.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace {

using namespace std::chrono_literals;
using eis_test::FakeApp;
using eis_test::Level;
using eis_test::make_frame;
namespace logs = eis_test::log_capture;

// Runs f on another thread; a call that does not come back is a hang that no
// later step could recover from.
template <class F>
auto within(F f, std::chrono::seconds limit = 5s) {
    auto done = std::async(std::launch::async, f);
    if (done.wait_for(limit) != std::future_status::ready) {
        std::fprintf(stderr, "call did not return within %lld s\n",
                     static_cast<long long>(limit.count()));
        std::abort();
    }
    return done.get();
}

// Results of every call a callback makes, by name.
using Results = std::map<std::string, int>;

// What a callback of `own` tries on its own channel and on `other`'s, which
// is set up and not running.
Results call_back_in(FakeApp &own, FakeApp &other) {
    const uint32_t c = own.channel();
    Results r;
    r["setup"] = eis_setup_mc(c, &own.setup());
    r["open"] = eis_open_mc(c);
    r["close"] = eis_close_mc(c);
    r["enable"] = eis_enable_mc(c, 1);
    static int pdata = 0;
    eis_user_context_t user{};
    user.pdata = &pdata;
    r["user_context"] = eis_setup_user_context(c, &user);
    FILE *sink = std::fopen("/dev/null", "w");
    r["dump"] = eis_dump_context(c, sink, EIS_MODULE_ALL);
    std::fclose(sink);
    eis_vibrate_freq_t freq;
    r["vibration"] = eis_get_vibrate_frequency_mc(c, &freq);
    r["other_open"] = other.open();
    r["other_close"] = other.close();
    r["other_setup"] = other.do_setup();
    return r;
}

const Results kExpected = {
    {"setup", EIS_ERR_STATE}, {"open", EIS_ERR_STATE},  {"close", EIS_ERR_STATE},
    {"enable", EIS_OK},       {"user_context", EIS_OK}, {"dump", EIS_OK},
    {"vibration", EIS_OK},    {"other_open", EIS_OK},   {"other_close", EIS_OK},
    {"other_setup", EIS_OK},
};

// The three refusals, in call order, with the callback's channel.
void expect_refusal_messages(uint32_t channel) {
    const std::string tail = " EIS from a callback of this channel.\n";
    const std::string ch = "Channel " + std::to_string(channel) + ": Cannot ";
    EXPECT_EQ(logs::count(Level::error, "eis_setup_mc", ch + "setup" + tail), 1u) << logs::dump();
    EXPECT_EQ(logs::count(Level::error, "eis_open_mc", ch + "open" + tail), 1u);
    EXPECT_EQ(logs::count(Level::error, "eis_close_mc", ch + "close" + tail), 1u);
}

class Reentry : public ::testing::Test {
protected:
    void SetUp() override {
        own_.setup().vibration_control |= EIS_VIB_DETECT_ENABLE;
        own_.setup().flags |= EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE;
        ASSERT_EQ(own_.do_setup(), EIS_OK) << logs::dump();
        ASSERT_EQ(other_.do_setup(), EIS_OK);
        logs::clear();
    }

    // Installs `hook` so that its first invocation makes the calls; the
    // result arrives through the future.
    std::future<Results> arm(std::function<void(std::function<void()>)> install) {
        auto promise = std::make_shared<std::promise<Results>>();
        auto fired = std::make_shared<bool>(false);
        install([this, promise, fired] {
            if (*fired) return;
            *fired = true;
            promise->set_value(call_back_in(own_, other_));
        });
        return promise->get_future();
    }

    // The channel refused nothing it should have done: it opens, sends and
    // closes as before.
    void expect_channel_still_works() {
        own_.set_stats_hook(nullptr);
        own_.set_sync_hook(nullptr);
        ASSERT_EQ(within([&] { return own_.close(); }), EIS_OK);
        const size_t sent = own_.sync_count();
        ASSERT_EQ(own_.enable(1), EIS_OK);
        ASSERT_EQ(own_.open(), EIS_OK);
        own_.push(make_frame(9000, 33));
        EXPECT_TRUE(own_.wait_syncs(sent + 1)) << logs::dump();
        EXPECT_EQ(within([&] { return own_.close(); }), EIS_OK);
    }

    FakeApp own_{1};
    FakeApp other_{2};
};

// The full-view command of close is sent with the state lock held.
TEST_F(Reentry, FromTheRestoreAtClose) {
    for (bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "running channel" : "set-up channel");
        logs::clear();
        if (opened) {
            ASSERT_EQ(own_.open(), EIS_OK);
        }
        auto results = arm([&](std::function<void()> calls) {
            own_.set_sync_hook([calls](auto, auto) { calls(); });
        });
        ASSERT_EQ(within([&] { return own_.close(); }), EIS_OK);
        ASSERT_EQ(results.wait_for(0s), std::future_status::ready);
        EXPECT_EQ(results.get(), kExpected);
        expect_refusal_messages(1);
    }
    expect_channel_still_works();
}

// get_stats_rt and func_apply_frame_sync run on the worker, which a close of
// its own channel would have to join.
TEST_F(Reentry, FromTheWorker) {
    struct Case {
        const char *callback;
        bool stats;
    };
    for (const Case c : {Case{"get_stats_rt", true}, Case{"func_apply_frame_sync", false}}) {
        SCOPED_TRACE(c.callback);
        logs::clear();
        auto results = arm([&](std::function<void()> calls) {
            if (c.stats)
                own_.set_stats_hook([calls](eis_stats_t *, eis_frame_info_t *) {
                    calls();
                    return 1;
                });
            else
                own_.set_sync_hook([calls](auto, auto) { calls(); });
        });
        ASSERT_EQ(own_.enable(1), EIS_OK);
        ASSERT_EQ(own_.open(), EIS_OK);
        if (!c.stats) own_.push(make_frame(5000, 33));
        ASSERT_EQ(results.wait_for(5s), std::future_status::ready) << logs::dump();
        EXPECT_EQ(results.get(), kExpected);
        expect_refusal_messages(1);
        own_.set_stats_hook(nullptr);
        own_.set_sync_hook(nullptr);
        ASSERT_EQ(within([&] { return own_.close(); }), EIS_OK);
    }
    expect_channel_still_works();
}

}  // namespace
