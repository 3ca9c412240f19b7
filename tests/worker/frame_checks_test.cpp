// Messages about delivered frames that are processed all the same: a batch
// size that does not fit gyro_sample_rate, a shutter longer than the frame,
// and frames dropped because the channel was never enabled.  Driven through
// the public functions, so the tests also show where the worker calls them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/fake_app.h"
#include "support/log_capture.h"

namespace eis_test {
namespace {

constexpr const char *kCheck = "check_delivered_frame";

// Opens channel 1 (1 kHz gyro at the given frame rate), delivers one frame per
// entry with that many samples and that shutter, waits until each has been
// handled and closes.  Returns the texts of check_delivered_frame.
std::vector<std::string> run(FakeApp &app, double fps, const std::vector<int> &samples,
                             const std::vector<float> &shutters) {
    app.setup().vin_frame_rate = fps;
    app.setup().vin_vblank = 0.5;
    EXPECT_EQ(app.do_setup(), EIS_OK) << log_capture::dump();
    EXPECT_EQ(app.enable(1), EIS_OK);
    EXPECT_EQ(app.open(), EIS_OK);
    log_capture::clear();
    for (size_t i = 0; i < samples.size(); ++i)
        app.push(make_frame(1000 + static_cast<uint32_t>(i), samples[i], 0, 0, 0,
                            shutters.empty() ? 1.0f : shutters[i]));
    EXPECT_TRUE(app.wait_processed(samples.size())) << log_capture::dump();
    EXPECT_EQ(app.close(), EIS_OK);
    for (const auto &m : log_capture::find(Level::info, kCheck)) ADD_FAILURE() << m.text;
    return log_capture::texts_of(kCheck);
}

std::vector<int> repeat(int samples, int frames) { return std::vector<int>(frames, samples); }
std::vector<int> operator+(std::vector<int> a, const std::vector<int> &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// At 1000 Hz and 30 fps the record predicts 33.333333 samples a frame; the
// first batch of an open is left out, then every 8 frames are averaged.
std::string rate_message(const char *mean, const char *ratio) {
    return std::string("Channel 1: ") + mean +
           " gyro samples per frame on average over 8 frames, but gyro_sample_rate 1000 Hz at "
           "30.000000 frames per second gives 33.333333: every angle is " +
           ratio +
           " times what the gyro measured.  Set gyro_sample_rate to the rate the gyro "
           "delivers.\n";
}

TEST(FrameChecks, MeanSamplesPerFrameAgainstTheRecord) {
    const std::vector<int> matched =
        repeat(33, 1) + std::vector<int>{33, 33, 34, 33, 33, 34, 33, 34};
    const struct {
        const char *name;
        std::vector<int> samples;
        std::vector<std::string> messages;
    } cases[] = {
        {"33 and 34 as 1 kHz at 30 fps gives", matched, {}},
        {"within a tenth", repeat(36, 17), {}},
        {"a 2 kHz gyro, once however long",
         repeat(67, 25),
         {rate_message("67.000000", "2.010000")}},
        {"an odd first batch is left out", repeat(256, 1) + repeat(33, 8), {}},
        {"again when the mismatch changes",
         repeat(67, 9) + repeat(100, 8),
         {rate_message("67.000000", "2.010000"), rate_message("100.000000", "3.000000")}},
        {"again after it matched in between",
         repeat(67, 9) + repeat(33, 8) + repeat(67, 8),
         {rate_message("67.000000", "2.010000"), rate_message("67.000000", "2.010000")}},
        {"half the samples", repeat(17, 9), {rate_message("17.000000", "0.510000")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app(1);  // its counts of delivered frames start at 0
        EXPECT_EQ(run(app, 30.0, c.samples, {}), c.messages) << log_capture::dump();
    }
}

// A shutter longer than the frame (5000 "ms" at 60 fps: microseconds given as
// milliseconds) is named once at the start of every run of such frames.
TEST(FrameChecks, ShutterLongerThanTheFrame) {
    const std::string too_long =
        "Channel 1: shutter_time 5000.000000 ms is longer than the frame time of 16.666667 ms; "
        "the exposure time is expected in ms.\n";
    const struct {
        const char *name;
        std::vector<float> shutters;
        size_t messages;
    } cases[] = {
        {"within the frame", {16.0f, 16.6f, 8.0f}, 0},
        {"once for a run", {5000.0f, 5000.0f, 5000.0f}, 1},
        {"again after a frame within", {5000.0f, 8.0f, 5000.0f}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        FakeApp app(1);  // its counts of delivered frames start at 0
        // 1 kHz at 60 fps: 16 or 17 samples, so only the shutter is wrong.
        std::vector<int> samples(c.shutters.size(), 17);
        samples[0] = 16;
        const auto texts = run(app, 60.0, samples, c.shutters);
        EXPECT_EQ(texts, std::vector<std::string>(c.messages, too_long)) << log_capture::dump();
        for (const auto &m : log_capture::find(Level::error, kCheck)) EXPECT_EQ(m.text, too_long);
    }
}

// Close disables a channel.  After every open the first frame dropped for the
// disabled channel is named at info level, once, and nothing is sent until
// the channel is enabled again.
TEST(FrameChecks, DroppedWhileDisabledIsNamedOncePerOpen) {
    const std::string text =
        "Channel 1: Frame dropped, the channel is disabled: no warp command is sent until "
        "eis_enable_mc(1, 1).\n";
    FakeApp app(1);
    ASSERT_EQ(app.do_setup(), EIS_OK) << log_capture::dump();
    log_capture::clear();
    ASSERT_EQ(app.open(), EIS_OK);
    for (uint32_t pts = 1; pts <= 3; ++pts) app.push(make_frame(pts, 33));
    ASSERT_TRUE(app.wait_processed(3)) << log_capture::dump();
    EXPECT_EQ(app.sync_count(), 0u);
    EXPECT_EQ(log_capture::count(Level::info, "thread_generate_warp_vector", text), 1u)
        << log_capture::dump();

    ASSERT_EQ(app.enable(1), EIS_OK);
    app.push(make_frame(4, 33));
    ASSERT_TRUE(app.wait_syncs(1)) << log_capture::dump();
    // Disabled again within the same open: no second message.
    ASSERT_EQ(app.enable(0), EIS_OK);
    app.push(make_frame(5, 33));
    ASSERT_TRUE(app.wait_processed(5)) << log_capture::dump();
    EXPECT_EQ(log_capture::count(Level::info, "thread_generate_warp_vector", text), 1u);
    ASSERT_EQ(app.enable(1), EIS_OK);
    ASSERT_EQ(app.close(), EIS_OK);

    // The close cleared the enable bit: the re-opened channel sends nothing
    // and says why, once more.
    const size_t sent_before = app.sync_count();
    ASSERT_EQ(app.open(), EIS_OK);
    for (uint32_t pts = 6; pts <= 7; ++pts) app.push(make_frame(pts, 33));
    ASSERT_TRUE(app.wait_processed(7)) << log_capture::dump();
    EXPECT_EQ(app.sync_count(), sent_before);
    EXPECT_EQ(log_capture::count(Level::info, "thread_generate_warp_vector", text), 2u)
        << log_capture::dump();
    ASSERT_EQ(app.close(), EIS_OK);
}

}  // namespace
}  // namespace eis_test
