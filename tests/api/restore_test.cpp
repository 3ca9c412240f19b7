// The full-field-of-view command that close sends when the restore flag is
// set: one frame-sync call on the closing thread, the exact command, and
// both table buffers cleared before the call.
#include <gtest/gtest.h>

#include <cstring>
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

constexpr const char *kRestore = "do_restore_vin_fov_at_close";

// Sizes chosen so that the sensor, the premain image and the output all
// differ: the command must carry the premain size as input.
void configure(FakeApp &app, bool restore) {
    eis_setup_t &s = app.setup();
    s.vin = {2048, 1152};
    s.premain = {1920, 1080};
    s.output = {1280, 720};
    if (restore) s.flags |= EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE;
}

eis_warp_cmd_t full_view_command() {
    eis_warp_cmd_t cmd;
    std::memset(&cmd, 0, sizeof cmd);
    cmd.valid = 1;
    cmd.cmd_flags = EIS_CMD_FULL_VIEW;
    cmd.input_width = 1920;
    cmd.input_height = 1080;
    cmd.output_width = 1280;
    cmd.output_height = 720;
    cmd.ver_param = 0x6000;
    return cmd;
}

std::string bytes_of(const eis_warp_cmd_t &cmd) {
    std::string out;
    const auto *b = reinterpret_cast<const uint8_t *>(&cmd);
    char hex[4];
    for (size_t i = 0; i < sizeof cmd; ++i) {
        std::snprintf(hex, sizeof hex, "%02x ", b[i]);
        out += hex;
    }
    return out;
}

TEST(RestoreAtClose, SendsOneFullViewCommand) {
    for (bool opened : {false, true}) {
        SCOPED_TRACE(opened ? "running channel" : "set-up channel");
        FakeApp app(1);
        configure(app, true);
        ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
        if (opened) {
            ASSERT_EQ(app.open(), EIS_OK);
        }
        app.hor_buffer().fill(0xA5);
        app.ver_buffer().fill(0x5A);

        logs::clear();
        ASSERT_EQ(app.close(), EIS_OK) << logs::dump();
        const auto syncs = app.syncs();
        ASSERT_EQ(syncs.size(), 1u);
        const auto &r = syncs[0];
        EXPECT_EQ(r.thread, std::this_thread::get_id());
        const eis_warp_cmd_t expected = full_view_command();
        EXPECT_EQ(bytes_of(r.cmd), bytes_of(expected));
        EXPECT_TRUE(r.hor_zero_before_call);
        EXPECT_TRUE(r.ver_zero_before_call);
        // No frame since the setup: no pts; the record names its channel.
        eis_sync_info_t want;
        std::memset(&want, 0, sizeof want);
        want.channel = 1;
        EXPECT_EQ(std::memcmp(&r.sync, &want, sizeof want), 0);

        std::vector<std::string> expected_log;
        if (opened) expected_log.push_back("Close EIS for channel 1.\n");
        expected_log.push_back("Channel 1: Restore to VIN FoV.\n");
        std::vector<std::string> got;
        for (const auto &m : logs::find(Level::info))
            if (m.func == "eis_close_mc" || m.func == kRestore) got.push_back(m.text);
        EXPECT_EQ(got, expected_log);
        EXPECT_TRUE(logs::find(Level::error).empty()) << logs::dump();

        // Every close repeats it while the flag stays set.
        EXPECT_EQ(app.close(), EIS_OK);
        EXPECT_EQ(app.sync_count(), 2u);
    }
}

// After frames have been sent, the full-view command must still wipe every
// per-frame member (window offset, enables, row count, row-spacing code), and
// the sync record is handed over as the last sent frame left it.
TEST(RestoreAtClose, FullViewCommandAfterSentFrames) {
    FakeApp app(3);
    configure(app, true);
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    int pdata = 0;
    ASSERT_EQ(app.register_user_context(&pdata), EIS_OK);
    ASSERT_EQ(app.enable(1), EIS_OK);
    ASSERT_EQ(app.open(), EIS_OK);
    constexpr int kFrames = 3;
    for (int i = 0; i < kFrames; ++i)
        app.push(make_frame(5000 + 33u * static_cast<uint32_t>(i), 33, 40, -30, 20));
    ASSERT_TRUE(app.wait_processed(kFrames));
    ASSERT_EQ(app.sync_count(), static_cast<size_t>(kFrames)) << logs::dump();
    const eis_test::RecordedSync last_frame = app.syncs().back();
    ASSERT_EQ(last_frame.cmd.hor_enable, 1u);  // the frames did carry tables

    app.hor_buffer().fill(0xA5);
    app.ver_buffer().fill(0x5A);
    ASSERT_EQ(app.close(), EIS_OK) << logs::dump();
    const auto syncs = app.syncs();
    ASSERT_EQ(syncs.size(), static_cast<size_t>(kFrames) + 1);
    const auto &r = syncs.back();
    EXPECT_EQ(r.thread, std::this_thread::get_id());
    EXPECT_EQ(bytes_of(r.cmd), bytes_of(full_view_command()));
    EXPECT_TRUE(r.hor_zero_before_call);
    EXPECT_TRUE(r.ver_zero_before_call);
    EXPECT_EQ(std::memcmp(&r.sync, &last_frame.sync, sizeof r.sync), 0);
    EXPECT_EQ(r.sync.frame_pts, 5000u + 33u * (kFrames - 1));
    EXPECT_EQ(r.sync.pdata, &pdata);
}

// Frames delivered but never sent (the channel is disabled) leave the
// record's channel and pdata unwritten; the restore must still name both, or
// an application routing by either restores the wrong stream.
TEST(RestoreAtClose, SyncRecordNamesItsChannelAndCurrentPdata) {
    FakeApp app(2);
    configure(app, true);
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    int pdata = 0;
    ASSERT_EQ(app.register_user_context(&pdata), EIS_OK);
    ASSERT_EQ(app.open(), EIS_OK);
    app.push(make_frame(7000, 33));
    app.push(make_frame(7033, 33));
    ASSERT_TRUE(app.wait_processed(2));
    ASSERT_EQ(app.close(), EIS_OK) << logs::dump();
    const auto syncs = app.syncs();
    ASSERT_EQ(syncs.size(), 1u);
    EXPECT_EQ(syncs[0].sync.channel, 2);
    EXPECT_EQ(syncs[0].sync.pdata, &pdata);
    EXPECT_EQ(syncs[0].sync.frame_pts, 7033u);  // as the worker left it
}

TEST(RestoreAtClose, NothingSentWithoutTheFlag) {
    FakeApp app(2);
    configure(app, false);
    ASSERT_EQ(app.do_setup(), EIS_OK);
    logs::clear();
    ASSERT_EQ(app.open(), EIS_OK);
    ASSERT_EQ(app.close(), EIS_OK);
    EXPECT_EQ(app.sync_count(), 0u);
    EXPECT_TRUE(logs::texts_of(kRestore).empty());
}

// The application owns the flag at run time through the parameter block it
// hands back with each frame.
TEST(RestoreAtClose, FollowsTheRunTimeFlag) {
    for (bool set_at_setup : {false, true}) {
        SCOPED_TRACE(set_at_setup);
        FakeApp app(2);
        configure(app, set_at_setup);
        ASSERT_EQ(app.do_setup(), EIS_OK);
        ASSERT_EQ(app.open(), EIS_OK);
        eis_test::ScriptedFrame frame = make_frame(1000, 33);
        eis_rt_param_t rt{};
        rt.pitch_filter_scale = 128;
        rt.yaw_filter_scale = 64;
        rt.rotate_filter_scale = 128;
        rt.rt_flags = set_at_setup ? 0 : EIS_RT_RESTORE_VIN_FOV_AT_CLOSE;
        frame.rt_param = rt;
        app.push(frame);
        ASSERT_TRUE(app.wait_processed(1));
        ASSERT_EQ(app.close(), EIS_OK);
        EXPECT_EQ(app.sync_count(), set_at_setup ? 0u : 1u);
    }
}

}  // namespace
