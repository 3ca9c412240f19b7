// Life cycle of a channel through the exported functions: the result and the
// messages of every operation in every state, the user context, the version
// record, channel numbers out of range, and open/close from many threads.
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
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

std::string open_text(uint32_t channel) {
    return "Open EIS for channel " + std::to_string(channel) + ".\n";
}
std::string close_text(uint32_t channel) {
    return "Close EIS for channel " + std::to_string(channel) + ".\n";
}

// A setup that passes validation but fails initialisation (no focal length)
// leaves the channel Empty, whatever it was before.
void make_empty(FakeApp &app) {
    eis_setup_t s = app.setup();
    s.lens_focal_length = 0;
    ASSERT_EQ(eis_setup_mc(app.channel(), &s), EIS_ERR_STATE) << eis_test::log_capture::dump();
}

TEST(VersionRecord, ConstantRecordAndNullRefused) {
    eis_version_t v;
    std::memset(&v, 0x5A, sizeof v);
    ASSERT_EQ(eis_version(&v), EIS_OK);
    EXPECT_EQ(v.major, 1u);
    EXPECT_EQ(v.minor, 22u);
    EXPECT_EQ(v.patch, 1u);
    EXPECT_EQ(v.date, 0x20231219u);
    char expected[64] = "Velquoran R7 EIS Library Single Channel";  // rest NUL
    EXPECT_EQ(std::memcmp(v.description, expected, sizeof expected), 0);

    EXPECT_EQ(eis_version(nullptr), EIS_ERR_ARG);
}

TEST(ChannelLifecycle, EmptyChannelRefusesOpenEnableClose) {
    for (uint32_t channel : {0u, 3u}) {
        SCOPED_TRACE(channel);
        FakeApp app(channel);
        ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
        make_empty(app);  // a failed setup undoes the earlier one

        logs::clear();
        EXPECT_EQ(app.open(), EIS_ERR_STATE);
        EXPECT_EQ(app.enable(1), EIS_ERR_STATE);
        EXPECT_EQ(app.close(), EIS_ERR_STATE);
        // The close text names channel 0 whatever the channel; enable is silent.
        const std::vector<eis_test::LogMessage> expected = {
            {Level::error, "eis_open_mc",
             "EIS has not be setup for channel " + std::to_string(channel) + ".\n"},
            {Level::error, "eis_close_mc", "EIS not inited for channel 0.\n"},
        };
        const auto got = logs::messages();
        ASSERT_EQ(got.size(), expected.size()) << logs::dump();
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].level, expected[i].level);
            EXPECT_EQ(got[i].func, expected[i].func);
            EXPECT_EQ(got[i].text, expected[i].text);
        }
    }
}

TEST(ChannelLifecycle, SetUpAndRunningStates) {
    FakeApp app(2);
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();

    // Set up: enable works without a worker; close has nothing to stop.
    logs::clear();
    EXPECT_EQ(app.enable(1), EIS_OK);
    EXPECT_EQ(app.enable(0), EIS_OK);
    EXPECT_EQ(app.close(), EIS_OK);
    EXPECT_TRUE(logs::messages().empty()) << logs::dump();

    // Set up -> Running.
    EXPECT_EQ(app.open(), EIS_OK);
    EXPECT_EQ(logs::count(Level::info, "eis_open_mc", open_text(2)), 1u);

    // Running: a second open changes nothing; setup is refused and leaves the
    // channel running; enable works.
    logs::clear();
    EXPECT_EQ(app.open(), EIS_OK);
    EXPECT_TRUE(logs::find(Level::info, "eis_open_mc").empty());
    EXPECT_EQ(app.do_setup(), EIS_ERR_STATE);
    EXPECT_EQ(logs::texts_of("eis_setup_mc"),
              std::vector<std::string>{"Cannot setup EIS when it is running.\n"});
    EXPECT_EQ(app.enable(1), EIS_OK);

    // Running -> Set up; a second close is a no-op.
    logs::clear();
    EXPECT_EQ(app.close(), EIS_OK);
    EXPECT_EQ(logs::texts_of("eis_close_mc"), std::vector<std::string>{close_text(2)});
    logs::clear();
    EXPECT_EQ(app.close(), EIS_OK);
    EXPECT_TRUE(logs::texts_of("eis_close_mc").empty());

    // Closed channels open again, and may be set up again.
    EXPECT_EQ(app.open(), EIS_OK);
    EXPECT_EQ(app.close(), EIS_OK);
    EXPECT_EQ(app.do_setup(), EIS_OK);
}

TEST(ChannelLifecycle, OneWorkerPerOpenNamedForLinux) {
    FakeApp app(1);
    ASSERT_EQ(app.do_setup(), EIS_OK);
    std::mutex lock;
    std::string name;
    app.set_stats_hook([&](eis_stats_t *, eis_frame_info_t *) {
        char buf[32] = {};
        pthread_getname_np(pthread_self(), buf, sizeof buf);
        std::lock_guard<std::mutex> guard(lock);
        name = buf;
        return 1;
    });
    logs::clear();
    ASSERT_EQ(app.open(), EIS_OK);
    ASSERT_EQ(app.open(), EIS_OK);
    // Calls made after open returned see the name it gave the thread.
    ASSERT_TRUE(app.wait_calls(app.call_count() + 2));
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(name, "generate_warp_v");  // Linux keeps 15 characters
    }
    ASSERT_EQ(app.close(), EIS_OK);
    EXPECT_EQ(logs::count(Level::debug, "thread_generate_warp_vector",
                          "Channel 1: generate_warp_vector start!\n"),
              1u)
        << logs::dump();
}

TEST(ChannelLifecycle, RefusedSetupLeavesChannelAsItWas) {
    FakeApp app(1);
    ASSERT_EQ(app.do_setup(), EIS_OK);
    eis_setup_t bad = app.setup();
    bad.eis_output.width = 0;
    EXPECT_EQ(eis_setup_mc(1, &bad), EIS_ERR_ARG);
    EXPECT_EQ(app.open(), EIS_OK);  // still set up
    EXPECT_EQ(app.close(), EIS_OK);
}

TEST(ChannelLifecycle, SetupLogsTheRecord) {
    FakeApp app(1);
    eis_setup_t &s = app.setup();
    s.gyro_shift.gyro_x = 1;
    s.gyro_shift.gyro_y = -2;
    s.gyro_shift.gyro_z = 3;
    s.gyro_shift.accel_x = -4;
    s.gyro_shift.accel_y = 5;
    s.gyro_shift.accel_z = -6;
    s.premain_input = {1920, 1080, 8, 4};
    logs::clear();
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    const std::vector<std::string> body = {
        "eis_setup: accel_full_scale_range = 4.000000\n",
        "eis_setup: accel_lsb              = 8192.000000\n",
        "eis_setup: gyro_full_scale_range  = 2000.000000\n",
        "eis_setup: gyro_lsb               = 16.400000\n",
        "eis_setup: gyro_sample_rate (hz)  = 1000\n",
        "eis_setup: gyro_shift             = accel (-4, 5, -6), gyro (1, -2, 3)\n",
        "eis_setup: gravity_axis           = 2\n",
        "eis_setup: vin                    = 1920x1080\n",
        "eis_setup: vin_bin                = 1x1\n",
        "eis_setup: vin_cell (um)          = 2.000000x2.000000\n",
        "eis_setup: vin_frame_rate (hz)    = 30.000000\n",
        "eis_setup: vin_vblank (ms)        = 1.000000\n",
        "eis_setup: premain_input          = 1920x1080 + offset 8x4\n",
        "eis_setup: premain                = 1920x1080\n",
    };
    std::vector<std::string> multi = {"===================== Channel 1 =====================\n"};
    multi.insert(multi.end(), body.begin(), body.end());
    multi.push_back("eis_setup: output                 = 1920x1080\n");
    multi.push_back("eis_setup: lens_focal_length (um) = 3000\n");
    multi.push_back("====================================================\n");
    EXPECT_EQ(logs::texts_of("eis_setup_mc"), multi);
    for (const auto &m : logs::find(Level::info, "eis_setup_mc")) EXPECT_EQ(m.level, Level::info);

    // The single-channel form has its own banner and also logs eis_output.
    FakeApp app0(0);
    app0.setup().gyro_shift = s.gyro_shift;
    app0.setup().premain_input = s.premain_input;
    logs::clear();
    ASSERT_EQ(eis_setup(&app0.setup(), nullptr, nullptr), EIS_OK) << logs::dump();
    std::vector<std::string> single = {
        "====================== Channel 0 ====================== \n"};
    single.insert(single.end(), body.begin(), body.end());
    single.push_back("eis_setup: eis_output             = 1728x976\n");
    single.push_back("eis_setup: output                 = 1920x1080\n");
    single.push_back("eis_setup: lens_focal_length (um) = 3000\n");
    single.push_back("====================================================\n");
    EXPECT_EQ(logs::texts_of("eis_setup"), single);
}

// The rest of the record follows the specified lines, inside the same
// banners, under log_setup_record: every value away from its default so a
// field printed from the wrong member shows.
std::string pointer_text(const void *p) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%p", p);
    return buf;
}

TEST(ChannelLifecycle, SetupLogsTheWholeRecord) {
    static float radius[61];
    static double lut_mem[61 + 601];
    for (int i = 0; i < 61; ++i) radius[i] = 10.0f * static_cast<float>(i);
    auto filter = [](double *, const eis_gyro_sample_t *) {};
    FakeApp app(2);
    eis_setup_t &s = app.setup();
    s.gyro_shift.counter = 4000000000u;
    s.line_time_in_ms = 0.03;
    s.flags = EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE | EIS_FLAG_LDC_ENABLE | EIS_FLAG_EXPOSURE_CENTRE |
              (50u << EIS_FLAG_ADAPTIVE_MARGIN_RATIO_SHIFT);
    s.pitch_filter_scale = 100;
    s.yaw_filter_scale = 0;
    s.rotate_filter_scale = 300;
    s.gyro_sample_offset = -3;
    s.smooth_corner_chz = 42;
    s.modes = EIS_MODES(EIS_SENSOR_GLOBAL_SHUTTER_LINEAR, EIS_FILTER_CUSTOMIZED);
    s.func_yaw_filter = filter;
    s.func_pitch_filter = filter;
    s.func_rotate_filter = filter;
    s.warp_calc_mode = EIS_WARP_CALC_WORKER;
    s.axis_bypass = EIS_BYPASS_ROTATE;
    s.opt_center = {950.5f, 530.25f};
    s.roi_control = EIS_ROI_ENABLE;
    s.roi_center = {900, 500};
    s.lens_fov = 120.0f;
    s.lut_mode = EIS_LUT_MODE_ON;
    s.lut_radius.table = radius;
    s.lut_radius.total = 61;
    s.lut_mem_addr = lut_mem;
    s.lut_mem_size = sizeof lut_mem;
    s.vibration_control = EIS_VIB_DETECT_ENABLE | (12u << EIS_VIB_CONFIDENCE_INTERVAL_SHIFT);
    s.vibration_sensitivity = 0.25f;
    logs::clear();
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();

    const std::vector<std::string> expected = {
        "eis_setup: eis_output             = 1728x976\n",
        "eis_setup: gyro_shift.counter     = 4000000000\n",
        "eis_setup: line_time_in_ms (ms)   = 0.030000\n",
        "eis_setup: flags                  = 0x3207\n",
        "eis_setup: filter scales p/y/r    = 100/0/300\n",
        "eis_setup: smooth_corner_chz      = 42\n",
        "eis_setup: gyro_sample_offset     = -3\n",
        "eis_setup: modes                  = 0x11 (sensor_mode 1, filter_mode 2)\n",
        "eis_setup: warp_calc_mode         = 1\n",
        "eis_setup: axis_bypass            = 0x04\n",
        "eis_setup: opt_center             = 950.500000x530.250000\n",
        "eis_setup: roi_control            = 0x00000001, roi_center 900x500\n",
        "eis_setup: lens_fov (deg)         = 120.000000\n",
        "eis_setup: lut_mode               = 0x00000001\n",
        "eis_setup: lut_radius             = 61 entries at " + pointer_text(radius) + "\n",
        "eis_setup: lut_mem                = 5296 bytes at " + pointer_text(lut_mem) + "\n",
        "eis_setup: vibration_control      = 0x0c000001, sensitivity 0.250000\n",
        "eis_setup: hor/ver_table_addr     = " + pointer_text(s.hor_table_addr) + " / " +
            pointer_text(s.ver_table_addr) + "\n",
        "eis_setup: get_stats_rt           = set, func_apply_frame_sync set\n",
        "eis_setup: filter callbacks p/y/r = set / set / set\n",
    };
    EXPECT_EQ(logs::texts_of("log_setup_record"), expected);

    // Inside the banners: after the focal length, before the closing line.
    const auto all = logs::messages();
    size_t focal = all.size(), first = all.size(), last = 0, closing = all.size();
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i].text.rfind("eis_setup: lens_focal_length", 0) == 0) focal = i;
        if (all[i].func == "log_setup_record") {
            first = std::min(first, i);
            last = i;
        }
        if (all[i].func == "eis_setup_mc" && all[i].text.rfind("=====", 0) == 0) closing = i;
    }
    EXPECT_LT(focal, first);
    EXPECT_LT(last, closing);
    for (const auto &m : all)
        if (m.func == "log_setup_record") {
            EXPECT_EQ(m.level, Level::info) << m.text;
        }

    // The single-channel form names eis_output among its own lines already.
    FakeApp app0(0);
    logs::clear();
    ASSERT_EQ(eis_setup(&app0.setup(), nullptr, nullptr), EIS_OK) << logs::dump();
    const auto single = logs::texts_of("log_setup_record");
    ASSERT_FALSE(single.empty());
    EXPECT_EQ(single.front(), "eis_setup: gyro_shift.counter     = 0\n");
}

TEST(ChannelLifecycle, ChannelZeroForms) {
    FakeApp app(0);
    ASSERT_EQ(eis_setup(&app.setup(), nullptr, nullptr), EIS_OK);
    logs::clear();
    EXPECT_EQ(eis_open(), EIS_OK);
    EXPECT_EQ(eis_enable(1), EIS_OK);
    EXPECT_EQ(eis_close(), EIS_OK);
    EXPECT_EQ(logs::count(Level::info, "eis_open_mc", open_text(0)), 1u);
    EXPECT_EQ(logs::count(Level::info, "eis_close_mc", close_text(0)), 1u);
}

// Channels above 3 are refused before any slot is looked at.
TEST(ChannelLifecycle, ChannelAboveThreeIsRefused) {
    FakeApp app(0);
    eis_user_context_t user{};
    int pdata = 0;
    user.pdata = &pdata;
    for (uint32_t channel : {4u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(channel);
        eis_setup_t s = app.setup();
        s.channel_id = static_cast<uint8_t>(channel);
        const std::string text =
            "Invalid channel " + std::to_string(channel) + ", only channels 0 to 3 exist.\n";
        logs::clear();
        EXPECT_EQ(eis_setup_mc(channel, &s), EIS_ERR_ARG);
        EXPECT_EQ(eis_setup_user_context(channel, &user), EIS_ERR_ARG);
        EXPECT_EQ(eis_open_mc(channel), EIS_ERR_ARG);
        EXPECT_EQ(eis_enable_mc(channel, 1), EIS_ERR_ARG);
        EXPECT_EQ(eis_close_mc(channel), EIS_ERR_ARG);
        EXPECT_EQ(eis_dump_context(channel, stdout, EIS_MODULE_ALL), EIS_ERR_ARG);
        const std::vector<std::string> funcs = {"eis_setup_mc", "eis_setup_user_context",
                                                "eis_open_mc",  "eis_enable_mc",
                                                "eis_close_mc", "eis_dump_context"};
        const auto got = logs::messages();
        ASSERT_EQ(got.size(), funcs.size()) << logs::dump();
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].level, Level::error);
            EXPECT_EQ(got[i].func, funcs[i]);
            EXPECT_EQ(got[i].text, text);
        }
    }
}

TEST(UserContext, RefusedRecords) {
    eis_user_context_t user;
    std::memset(&user, 0x77, sizeof user);
    user.pdata = nullptr;
    logs::clear();
    EXPECT_EQ(eis_setup_user_context(1, nullptr), EIS_ERR_ARG);
    EXPECT_EQ(eis_setup_user_context(1, &user), EIS_ERR_ARG);
    EXPECT_EQ(logs::texts_of("eis_setup_user_context"),
              (std::vector<std::string>{"user_context ptr is NULL.\n",
                                        "user_context pdata ptr NULL.\n"}));
    int pdata = 0;
    user.pdata = &pdata;
    logs::clear();
    EXPECT_EQ(eis_setup_user_context(1, &user), EIS_OK);
    EXPECT_TRUE(logs::messages().empty());
}

// What the worker hands back in every statistics request.
TEST(UserContext, PdataReachesEveryRequest) {
    FakeApp app(3);
    int before = 0, first = 0, second = 0;
    ASSERT_EQ(app.register_user_context(&before), EIS_OK);
    ASSERT_EQ(app.do_setup(), EIS_OK);  // wipes the context registered before
    ASSERT_EQ(app.open(), EIS_OK);

    uint32_t pts = 1000;
    auto deliver_one = [&] {
        const size_t n = app.delivered_count() + 1;
        app.push(make_frame(pts, 33));
        pts += 33;
        EXPECT_TRUE(app.wait_processed(n));
        return app.requests().back().pdata;
    };
    EXPECT_EQ(deliver_one(), nullptr);

    // Registered while the worker runs: taken from the next request on.  The
    // worker may have built its current request just before the change, so
    // the frame is pushed once a request built after it is under way (the
    // second call from now has started).
    auto register_then_deliver = [&](void *pdata, int expected) {
        EXPECT_EQ(app.register_user_context(pdata), expected);
        EXPECT_TRUE(app.wait_calls(app.call_count() + 2));
        return deliver_one();
    };
    EXPECT_EQ(register_then_deliver(&first, EIS_OK), &first);
    EXPECT_EQ(register_then_deliver(&second, EIS_OK), &second);

    // A record with a NULL pdata is refused and changes nothing: requests and
    // frame-sync records go on carrying the pointer registered before.
    EXPECT_EQ(register_then_deliver(nullptr, EIS_ERR_ARG), &second);
    ASSERT_EQ(app.enable(1), EIS_OK);
    EXPECT_EQ(deliver_one(), &second);
    ASSERT_TRUE(app.wait_syncs(1));
    EXPECT_EQ(app.syncs().back().sync.pdata, &second);
    EXPECT_EQ(app.close(), EIS_OK);
}

// Open, enable and close from many threads on all four channels.  Every open
// that started a worker is matched by exactly one close that stopped it.
TEST(ParallelOpenClose, AllChannelsFromManyThreads) {
    std::vector<std::unique_ptr<FakeApp>> apps;
    for (uint32_t c = 0; c < EIS_MAX_CHANNELS; ++c) {
        apps.push_back(std::make_unique<FakeApp>(c));
        // Half of the channels run the half-grid threads.
        apps.back()->setup().warp_calc_mode =
            (c % 2 == 0) ? EIS_WARP_CALC_HALF_GRID_THREADS : EIS_WARP_CALC_WORKER;
        ASSERT_EQ(apps.back()->do_setup(), EIS_OK) << logs::dump();
        apps.back()->set_stats_hook(eis_test::endless_frames(std::chrono::microseconds(300)));
    }
    logs::clear();

    constexpr int kThreads = 8;
    constexpr int kRounds = 24;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRounds; ++i) {
                const uint32_t c = static_cast<uint32_t>((t + i) % EIS_MAX_CHANNELS);
                if (eis_open_mc(c) != EIS_OK) ++failures;
                if (eis_enable_mc(c, static_cast<uint32_t>(i & 1)) != EIS_OK) ++failures;
                if ((i + t) % 3 == 0) std::this_thread::yield();
                if (eis_close_mc(c) != EIS_OK) ++failures;
            }
        });
    }
    for (auto &th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
    // The frame path ran during the rounds.  Not on every channel: on a slow
    // host (an emulator) a channel may be closed again before its first frame.
    size_t delivered = 0;
    for (const auto &app : apps) delivered += app->delivered_count();
    EXPECT_GT(delivered, 0u);

    for (uint32_t c = 0; c < EIS_MAX_CHANNELS; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(eis_close_mc(c), EIS_OK);
        const size_t opens = logs::count(Level::info, "eis_open_mc", open_text(c));
        EXPECT_GE(opens, 1u);
        EXPECT_EQ(logs::count(Level::info, "eis_close_mc", close_text(c)), opens);
        EXPECT_TRUE(logs::find(Level::error, "eis_open_mc").empty());
        EXPECT_TRUE(logs::find(Level::error, "eis_close_mc").empty());
        // The channel is still usable afterwards: it opens, processes a frame
        // and closes.
        EXPECT_EQ(eis_open_mc(c), EIS_OK);
        EXPECT_TRUE(apps[c]->wait_processed(apps[c]->delivered_count() + 1));
        EXPECT_EQ(eis_close_mc(c), EIS_OK);
    }
}

}  // namespace
