// Frame counters in the context dump: every delivered frame ends as sent or
// as exactly one drop reason, the counters start again at every set-up, and
// the section has its own bit.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "eis.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace {

using eis_test::FakeApp;
using eis_test::make_frame;
using eis_test::ScriptedFrame;
namespace logs = eis_test::log_capture;

using Counters = std::map<std::string, unsigned long long>;

std::string dump_text(uint32_t channel, uint32_t map) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    EXPECT_EQ(eis_dump_context(channel, f, map), EIS_OK);
    std::fclose(f);
    std::string text(buf, len);
    std::free(buf);
    return text;
}

// "label = value" lines of the counter section, by label.
Counters read_counters(uint32_t channel) {
    std::istringstream in(dump_text(channel, EIS_MODULE_COUNTERS));
    Counters out;
    std::string line;
    while (std::getline(in, line)) {
        const size_t eq = line.find(" = ");
        if (eq == std::string::npos) continue;
        const size_t start = line.find_first_not_of(' ');
        out[line.substr(start, eq - start)] = std::stoull(line.substr(eq + 3));
    }
    return out;
}

// delivered = sent + every drop; the margin alarms and resends are events of
// frames that were still sent or dropped.
void expect_balanced(const Counters &c) {
    unsigned long long drops = 0;
    for (const auto &[label, n] : c)
        if (label.rfind("Dropped ", 0) == 0) drops += n;
    EXPECT_EQ(c.at("Frames delivered"), c.at("Frames sent") + drops);
}

// Only the named counters are non-zero.
void expect_counters(const Counters &got, const Counters &nonzero) {
    for (const auto &[label, n] : got) {
        const auto it = nonzero.find(label);
        EXPECT_EQ(n, it == nonzero.end() ? 0u : it->second) << label;
    }
    for (const auto &[label, n] : nonzero) EXPECT_EQ(got.count(label), 1u) << label;
    expect_balanced(got);
}

class FrameCounters : public ::testing::Test {
protected:
    void SetUp() override { logs::clear(); }

    // Sets the channel up and opens it enabled, then plays the frames and
    // closes once the worker has handled them all.
    void run(FakeApp &app, const std::vector<ScriptedFrame> &frames) {
        ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
        ASSERT_EQ(app.register_user_context(this), EIS_OK);
        ASSERT_EQ(app.enable(1), EIS_OK);
        ASSERT_EQ(app.open(), EIS_OK);
        const size_t before = app.delivered_count();
        for (const ScriptedFrame &f : frames) app.push(f);
        ASSERT_TRUE(app.wait_processed(before + frames.size())) << logs::dump();
        ASSERT_EQ(app.close(), EIS_OK);
    }
};

TEST_F(FrameCounters, FreshChannelSectionText) {
    const std::string zero =
        "     Frames delivered = 0\n"
        "          Frames sent = 0\n"
        "       Dropped no pts = 0\n"
        " Dropped sample count = 0\n"
        "  Dropped sensor mode = 0\n"
        "  Dropped few samples = 0\n"
        "     Dropped disabled = 0\n"
        " Dropped no warp mode = 0\n"
        "    Dropped half-grid = 0\n"
        "  Dropped empty input = 0\n"
        "      Dropped closing = 0\n"
        "        Margin alarms = 0\n"
        "  Previous cmd resent = 0\n";
    // Channel 3 is never set up in this program.
    EXPECT_EQ(dump_text(3, EIS_MODULE_COUNTERS),
              "================== Channel 3 ================== \n" + zero + "\n");
    // After the configuration sections, whatever the order of the bits.
    const std::string both = dump_text(3, EIS_MODULE_COUNTERS | EIS_MODULE_FILTER);
    EXPECT_EQ(both.substr(both.size() - zero.size() - 1), zero + "\n");
    EXPECT_EQ(dump_text(3, EIS_MODULE_ALL).find("Frames delivered"), std::string::npos);
}

// One frame of every reason that a single rolling-shutter channel can show,
// in one run: each lands in its own counter.
TEST_F(FrameCounters, EachReasonOnce) {
    FakeApp app(1);
    ScriptedFrame oversized = make_frame(4, 20);
    oversized.stats.sample_count = 300;
    ASSERT_NO_FATAL_FAILURE(run(app, {
                                         make_frame(1, 33),  // sent
                                         make_frame(0, 33),  // no pts
                                         make_frame(3, 33),  // sent
                                         oversized,          // sample count
                                         make_frame(5, 1),   // a one-sample window
                                     }));
    // Disabled after close: the next open integrates only.
    ASSERT_EQ(app.open(), EIS_OK);
    app.push(make_frame(6, 33));
    ASSERT_TRUE(app.wait_processed(6)) << logs::dump();
    ASSERT_EQ(app.close(), EIS_OK);

    // The counters survive close and open: they start again at set-up only.
    expect_counters(read_counters(1), {{"Frames delivered", 6},
                                       {"Frames sent", 2},
                                       {"Dropped no pts", 1},
                                       {"Dropped sample count", 1},
                                       {"Dropped few samples", 1},
                                       {"Dropped disabled", 1}});
    EXPECT_EQ(app.sync_count(), 2u);
}

// Reasons that belong to a whole set-up, each on its own set-up of the same
// channel: the counters of the previous set-up are gone.
TEST_F(FrameCounters, SetUpWideReasons) {
    struct Case {
        const char *name;
        void (*adjust)(eis_setup_t &);
        Counters want;
    };
    const Case cases[] = {
        {"unknown sensor mode",
         [](eis_setup_t &s) { s.modes = EIS_MODES(3, EIS_FILTER_ACTION); },
         {{"Frames delivered", 1}, {"Dropped sensor mode", 1}}},
        {"no warp mode",
         [](eis_setup_t &s) { s.warp_calc_mode = 2; },
         {{"Frames delivered", 1}, {"Dropped no warp mode", 1}}},
        // An input window taller than any horizontal grid spans: the first
        // frame has no grid and repeats the set-up command, whose input
        // window is still empty.
        {"no horizontal grid",
         [](eis_setup_t &s) {
             s.vin = {1920, 16000};
             s.premain = {1920, 16000};
             s.eis_output = {1728, 16000};
             s.lens_focal_length = 30000;  // nearly rectilinear over the image
         },
         {{"Frames delivered", 1}, {"Dropped empty input", 1}, {"Previous cmd resent", 1}}},
        {"margin alarm",
         [](eis_setup_t &) {},
         {{"Frames delivered", 1}, {"Frames sent", 1}, {"Margin alarms", 1}}},
    };
    FakeApp app(2);
    const eis_setup_t base = app.setup();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app.setup() = base;
        c.adjust(app.setup());
        // A pan of about 550 degrees per second only matters for the margin
        // alarm: within one frame it moves the window past the image's edge.
        const int16_t yaw = c.want.count("Margin alarms") ? 9000 : 0;
        ASSERT_NO_FATAL_FAILURE(run(app, {make_frame(10, 33, 0, 0, yaw)}));
        expect_counters(read_counters(2), c.want);
    }
}

// Frames flowing while the channel is closed and opened again, in both
// calculation modes: whatever the moment of the close (a frame cut short, the
// half-grid threads not yet running after the open), the library counted
// exactly the frames the application delivered and the commands it received.
TEST_F(FrameCounters, MatchWhatTheApplicationSawAcrossCloses) {
    for (const uint8_t mode : {EIS_WARP_CALC_HALF_GRID_THREADS, EIS_WARP_CALC_WORKER}) {
        SCOPED_TRACE(static_cast<int>(mode));
        FakeApp app(0);
        app.setup().warp_calc_mode = mode;
        ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
        ASSERT_EQ(app.register_user_context(this), EIS_OK);
        uint32_t pts = 1;
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE(round);
            ASSERT_EQ(app.enable(1), EIS_OK);
            ASSERT_EQ(app.open(), EIS_OK);
            // One frame at a time, as a camera delivers them, until commands
            // flow: after an open in mode 0 the first frames may find the
            // half-grid threads not yet running.
            const size_t sent_before = app.sync_count();
            size_t delivered = app.delivered_count() + app.pending();
            for (int i = 0; i < 200 && app.sync_count() < sent_before + 3; ++i) {
                app.push(make_frame(pts++, 33, 0, 0, 20));
                ASSERT_TRUE(app.wait_processed(++delivered)) << logs::dump();
            }
            ASSERT_GE(app.sync_count(), sent_before + 3) << dump_text(0, EIS_MODULE_COUNTERS);
            // Then a burst that close cuts into.
            for (int i = 0; i < 10; ++i) app.push(make_frame(pts++, 33, 0, 0, 20));
            ASSERT_EQ(app.close(), EIS_OK);

            const Counters c = read_counters(0);
            expect_balanced(c);
            EXPECT_EQ(c.at("Frames delivered"), app.delivered_count());
            EXPECT_EQ(c.at("Frames sent"), app.sync_count());
        }
    }
}

}  // namespace
