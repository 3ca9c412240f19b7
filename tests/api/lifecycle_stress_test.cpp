// Four threads make random life-cycle calls on one channel while frames flow:
// every call returns one of its documented results, each worker started is
// stopped exactly once, and the channel works normally afterwards.  Run under
// ThreadSanitizer this is the check that no two calls touch the channel's
// state unsynchronised.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "eis.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace {

using eis_test::FakeApp;
using eis_test::Level;
using eis_test::make_frame;
namespace logs = eis_test::log_capture;

constexpr uint32_t kChannel = 2;
constexpr int kThreads = 4;
constexpr int kCallsPerThread = 250;

enum Op {
    SETUP,
    SETUP_BAD_RECORD,
    SETUP_FAILING_INIT,
    OPEN,
    ENABLE,
    CLOSE,
    DUMP,
    VIBRATION,
    USER_CONTEXT,
    OP_COUNT
};

struct OpInfo {
    const char *name;
    int weight;  // relative frequency
    std::set<int> allowed;
};

// Set-up, open and close answer -2 for the state the channel is in at the
// moment; a failing initialisation leaves it Empty, where open, enable and
// close answer -2 and the vibration query finds detection off.
const std::array<OpInfo, OP_COUNT> kOps = {{
    {"setup", 3, {EIS_OK, EIS_ERR_STATE}},
    {"setup, refused record", 1, {EIS_ERR_ARG, EIS_ERR_STATE}},
    {"setup, failing initialisation", 1, {EIS_ERR_STATE}},
    {"open", 4, {EIS_OK, EIS_ERR_STATE}},
    {"enable", 3, {EIS_OK, EIS_ERR_STATE}},
    {"close", 3, {EIS_OK, EIS_ERR_STATE}},
    {"dump", 1, {EIS_OK}},
    {"vibration query", 1, {EIS_OK, EIS_ERR_STATE}},
    {"user context", 1, {EIS_OK}},
}};

std::string open_text() { return "Open EIS for channel " + std::to_string(kChannel) + ".\n"; }
std::string close_text() { return "Close EIS for channel " + std::to_string(kChannel) + ".\n"; }

TEST(LifecycleStress, RandomCallsOnOneChannelFromFourThreads) {
    FakeApp app(kChannel);
    app.setup().warp_calc_mode = EIS_WARP_CALC_HALF_GRID_THREADS;
    app.setup().flags |= EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE;
    app.setup().vibration_control |= EIS_VIB_DETECT_ENABLE;
    const eis_setup_t good = app.setup();
    eis_setup_t bad_record = good;
    bad_record.eis_output.width = 0;
    eis_setup_t failing_init = good;
    failing_init.lens_focal_length = 0;
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();

    app.set_stats_hook(eis_test::endless_frames(std::chrono::microseconds(200), 30, -20, 10));
    logs::clear();

    int weight_total = 0;
    for (const OpInfo &op : kOps) weight_total += op.weight;
    std::mutex lock;
    std::array<std::array<int, 3>, OP_COUNT> seen{};  // results 0, -1, -2 per operation
    std::vector<std::string> unexpected;
    FILE *sink = std::fopen("/dev/null", "w");
    ASSERT_NE(sink, nullptr);
    int pdata = 0;

    auto call = [&](Op op, uint32_t arg) {
        switch (op) {
            case SETUP: return eis_setup_mc(kChannel, &good);
            case SETUP_BAD_RECORD: return eis_setup_mc(kChannel, &bad_record);
            case SETUP_FAILING_INIT: return eis_setup_mc(kChannel, &failing_init);
            case OPEN: return eis_open_mc(kChannel);
            case ENABLE: return eis_enable_mc(kChannel, arg);
            case CLOSE: return eis_close_mc(kChannel);
            case DUMP: return eis_dump_context(kChannel, sink, EIS_MODULE_ALL);
            case VIBRATION: {
                eis_vibrate_freq_t freq;
                return eis_get_vibrate_frequency_mc(kChannel, &freq);
            }
            case USER_CONTEXT: {
                eis_user_context_t user{};
                user.pdata = &pdata;
                return eis_setup_user_context(kChannel, &user);
            }
            case OP_COUNT: break;
        }
        return -99;
    };

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 rng(1234u + static_cast<unsigned>(t));
            std::uniform_int_distribution<int> pick(0, weight_total - 1);
            for (int i = 0; i < kCallsPerThread; ++i) {
                int w = pick(rng);
                int op = 0;
                while (w >= kOps[op].weight) w -= kOps[op++].weight;
                const int rc = call(static_cast<Op>(op), rng() & 1u);
                std::lock_guard<std::mutex> guard(lock);
                if (kOps[op].allowed.count(rc) == 0) {
                    unexpected.push_back(std::string(kOps[op].name) + " -> " + std::to_string(rc));
                } else {
                    ++seen[op][static_cast<size_t>(-rc)];
                }
            }
        });
    }
    for (auto &th : threads) th.join();
    std::fclose(sink);

    EXPECT_TRUE(unexpected.empty())
        << unexpected.size() << " unexpected results, first " << unexpected.front();
    for (int op = 0; op < OP_COUNT; ++op)
        std::printf("%-30s 0: %3d  -1: %3d  -2: %3d\n", kOps[op].name, seen[op][0], seen[op][1],
                    seen[op][2]);
    EXPECT_GT(seen[OPEN][0], 0);
    EXPECT_GT(seen[SETUP][0], 0);
    EXPECT_GT(seen[CLOSE][0], 0);

    // Whatever state the storm left, the channel sets up, runs and sends.
    app.set_stats_hook(nullptr);
    const int rc = app.close();  // -2 when the storm ended on a failed setup
    ASSERT_TRUE(rc == EIS_OK || rc == EIS_ERR_STATE) << rc;
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    ASSERT_EQ(app.register_user_context(&pdata), EIS_OK);
    ASSERT_EQ(app.enable(1), EIS_OK);
    ASSERT_EQ(app.open(), EIS_OK);
    const size_t sent = app.sync_count();
    for (uint32_t i = 0; i < 4; ++i) app.push(make_frame(900000 + 33 * i, 33));
    ASSERT_TRUE(app.wait_syncs(sent + 3)) << logs::dump();
    ASSERT_EQ(app.close(), EIS_OK);

    // One worker per open at any time: every worker that started ended, and
    // each open that started one was matched by a close that stopped it.
    const std::string ch = "Channel " + std::to_string(kChannel) + ": generate_warp_vector ";
    const size_t opens = logs::count(Level::info, "eis_open_mc", open_text());
    std::printf("workers started: %zu, frames delivered: %zu, commands sent: %zu\n", opens,
                app.delivered_count(), app.sync_count());
    EXPECT_EQ(logs::count(Level::debug, "thread_generate_warp_vector", ch + "start!\n"), opens);
    EXPECT_EQ(logs::count(Level::debug, "thread_generate_warp_vector", ch + "end!\n"), opens);
    EXPECT_EQ(logs::count(Level::info, "eis_close_mc", close_text()), opens);
}

}  // namespace
