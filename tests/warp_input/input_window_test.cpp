// The input window of a frame and the margin alarm: find_input, the warp step
// do_eis on the half-grid boxes, and restore_from_margin_alarm.
#include "worker/input_window.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hand_context.h"
#include "support/log_capture.h"
#include "worker/warp_command.h"

namespace eis_test {
namespace {

using eis::eis_window_t;

std::vector<uint8_t> bytes_of(const GuardedBuffer &b) {
    const auto *p = static_cast<const uint8_t *>(b.data());
    return {p, p + b.size()};
}

// ---------------------------------------------------------------------------
// find_input
// ---------------------------------------------------------------------------

struct FindCase {
    const char *name;
    uint32_t vin_width;
    eis_window_t raw;
    eis_window_t unaligned;
};

const FindCase kFindCases[] = {
    // Sizes round up to 32 columns and 16 rows; the edges stay unaligned.
    {"rounded_up", 1920, window(0, 0, -100, 100, -50.2f, 50.2f),
     window(128, 208, -100, 100, -50.2f, 50.2f)},
    {"exact_multiples", 1920, window(0, 0, -8, 8, -16, 16), window(32, 16, -8, 8, -16, 16)},
    // Wider or taller than the VIN: centred on the VIN, odd sizes too.
    {"wider_than_vin", 641, window(0, 0, -100, 100, -400, 400),
     window(641, 208, -100, 100, -320, 321)},
    {"taller_than_vin", 1920, window(0, 0, -600, 600, -50, 50),
     window(128, 1080, -540, 540, -50, 50)},
};

TEST(FindInput, SizesTheRawBox) {
    for (const FindCase &c : kFindCases) {
        SCOPED_TRACE(c.name);
        HandContext hc;
        hc->vin_area.width = c.vin_width;
        eis_window_t area = c.raw;
        eis::find_input(*hc, area);
        expect_window(area, c.unaligned);
        expect_window(hc->prev_frame_input, c.unaligned);
    }
}

TEST(FindInput, LogsTheUnalignedInput) {
    HandContext hc;
    log_capture::clear();
    eis_window_t area = window(0, 0, -100, 100, -50.25f, 50.25f);
    eis::find_input(*hc, area);
    EXPECT_EQ(log_capture::texts_of("find_input"),
              std::vector<std::string>{"unaligned_input: left: -50.250000 right: 50.250000 top: "
                                       "-100.000000 bottom: 100.000000 width: 128 height: 208\n"});
}

TEST(FindInput, UnusableBoxFallsBackToThePreviousUsableOne) {
    const eis_window_t unusable[] = {
        window(0, 0, 0.0f, 300, -100, 100),         // top at the optical centre
        window(0, 0, -300, 0.0000005f, -100, 100),  // bottom within the tolerance of it
        window(0, 0, -300, 300, 40, 40),            // no width
        window(0, 0, 20, 20, -100, 100),            // no height
    };
    for (const eis_window_t &raw : unusable) {
        SCOPED_TRACE(raw.top);
        HandContext hc;
        const eis_window_t prev = window(640, 480, -200, 280, -300, 340);
        hc->prev_frame_input = prev;
        log_capture::clear();
        eis_window_t area = raw;
        eis::find_input(*hc, area);
        expect_window(area, prev);
        expect_window(hc->prev_frame_input, prev);
        EXPECT_TRUE(
            log_capture::contains(Level::debug, "find_input", "Use previous frame input.\n"));
    }

    // Before any usable frame the previous area is all zero, and so is the
    // result.
    HandContext first;
    eis_window_t area = window(0, 0, 0.0f, 300, -100, 100);
    eis::find_input(*first, area);
    expect_window(area, window(0, 0, 0, 0, 0, 0));
}

// ---------------------------------------------------------------------------
// restore_from_margin_alarm
// ---------------------------------------------------------------------------

struct RestoreCase {
    const char *name;
    uint32_t prev_height, prev_y, cur_y, cur_height;
    uint32_t want_y, want_height;
    uint8_t want_count;
};

TEST(RestoreFromMarginAlarm, TopMovesDownAtMostOneStepPerFrame) {
    // The previous window is rows 100 to 900 (unless it has no height).
    const RestoreCase cases[] = {
        // This frame's window ends above 900: the previous bottom is kept.
        {"too_far_down_inside_the_previous", 800, 100, 140, 760, 116, 784, 9},
        // It ends lower, at 940: the held-back window reaches down to it.
        {"too_far_down_and_lower", 800, 100, 140, 800, 116, 824, 9},
        // Ends at 946: the height grows to the 8-row step from the bottom up.
        {"lower_by_an_odd_step", 800, 100, 146, 800, 114, 832, 9},
        {"exactly_one_step", 800, 100, 116, 800, 116, 800, 10},
        {"moved_up", 800, 100, 90, 800, 90, 800, 10},
        {"no_previous_window", 0, 100, 140, 800, 140, 800, 10},
    };
    for (const RestoreCase &c : cases) {
        SCOPED_TRACE(c.name);
        HandContext hc;
        hc->margin_alarm_count = 10;
        const float top = static_cast<float>(c.cur_y) - 540.0f;
        hc->aligned_area =
            window(1424, c.cur_height, top, top + static_cast<float>(c.cur_height), -712, 712);
        hc->warp_cmd.input_x = 248;
        hc->warp_cmd.input_y = c.cur_y;
        hc->warp_cmd.input_width = 1424;
        hc->warp_cmd.input_height = c.cur_height;
        eis::restore_from_margin_alarm(*hc, 1424, c.prev_height, 248, c.prev_y);
        EXPECT_EQ(hc->warp_cmd.input_y, c.want_y);
        EXPECT_EQ(hc->warp_cmd.input_height, c.want_height);
        EXPECT_EQ(hc->margin_alarm_count, c.want_count);
        if (c.want_count == 9) {
            // The held-back window is laid out and accepted again, and it
            // still contains this frame's window.
            const float want_top = static_cast<float>(c.want_y) - 540.0f;
            expect_window(hc->aligned_area,
                          window(1424, c.want_height, want_top,
                                 want_top + static_cast<float>(c.want_height), -712, 712));
            EXPECT_EQ(hc->warp_cmd.hor_rows, (c.want_height + 31) / 32 + 1);  // rows at 32
            EXPECT_EQ(hc->warp_cmd.hor_enable, 1);
        }
    }
}

TEST(RestoreFromMarginAlarm, PreviousWindowShorterThanOneStepIsHeldDownToThisFramesBottom) {
    HandContext hc;
    hc->margin_alarm_count = 30;
    hc->aligned_area = window(1424, 8, -400, -392, -712, 712);
    hc->warp_cmd.input_y = 140;
    hc->warp_cmd.input_height = 8;
    eis::restore_from_margin_alarm(*hc, 1424, 8, 248, 100);
    // Rows 100 to 108 before, 140 to 148 now: held back to 116, the window
    // reaches this frame's bottom, and no height wraps below zero.
    EXPECT_EQ(hc->warp_cmd.input_y, 116u);
    EXPECT_EQ(hc->warp_cmd.input_height, 32u);
    EXPECT_EQ(hc->margin_alarm_count, 29);
}

// ---------------------------------------------------------------------------
// do_eis (half-grid mode: the boxes come from the two half areas)
// ---------------------------------------------------------------------------

struct Box {
    float top, bottom;
};

class DoEis : public ::testing::Test {
protected:
    void SetUp() override { log_capture::clear(); }

    // One frame whose source points span rows top..bottom and columns
    // -705.5..702.1 (aligned: 1424 columns from VIN column 248).
    void frame(Box b) {
        hc.set_box(b.top, b.bottom, -705.5f, 702.1f);
        eis::do_eis(*hc);
    }
    eis_warp_cmd_t &cmd() { return hc->warp_cmd; }

    HandContext hc;
};

TEST(DoEisMerge, TheHalvesJoinIntoOneBox) {
    // Either half may reach further left or right.
    const eis_window_t narrow = window(0, 0, 0, 0, -700.2f, 690.7f);
    const eis_window_t wide = window(0, 0, 0, 0, -705.5f, 702.1f);
    for (const bool top_is_wide : {false, true}) {
        SCOPED_TRACE(top_is_wide);
        HandContext hc;
        hc->top_half_area = top_is_wide ? wide : narrow;
        hc->bot_half_area = top_is_wide ? narrow : wide;
        hc->top_half_area.top = -400.3f;
        hc->bot_half_area.bottom = 410.6f;
        eis::do_eis(*hc);
        expect_window(hc->raw_area, window(1408, 816, -400.3f, 410.6f, -705.5f, 702.1f));
        expect_window(hc->top_half_area, window(0, 0, 0, 0, 0, 0));
        expect_window(hc->bot_half_area, window(0, 0, 0, 0, 0, 0));
    }
}

TEST_F(DoEis, AcceptedWindowAndThePreviousOneWhenNoHalfWasRecomputed) {
    frame({-400.3f, 410.6f});
    const eis_window_t aligned = window(1424, 824, -408, 416, -712, 712);
    expect_window(hc->aligned_area, aligned);
    expect_window(hc->last_input_area, aligned);
    EXPECT_EQ(cmd().input_x, 248u);
    EXPECT_EQ(cmd().input_y, 132u);
    EXPECT_EQ(cmd().input_width, 1424u);
    EXPECT_EQ(cmd().input_height, 824u);
    EXPECT_EQ(cmd().hor_rows, 27);
    EXPECT_EQ(cmd().hor_spacing_codes, 0x23);
    EXPECT_EQ(hc->margin_alarm_count, 0);
    EXPECT_TRUE(
        log_capture::contains(Level::debug, "do_eis", "prev warp area input 0x0 + leftxtop 0x0\n"));

    // The cleared halves give an empty box: the previous window stays.
    log_capture::clear();
    eis::do_eis(*hc);
    EXPECT_TRUE(log_capture::contains(Level::debug, "find_input", "Use previous frame input.\n"));
    EXPECT_EQ(cmd().input_y, 132u);
    EXPECT_EQ(cmd().input_height, 824u);
    EXPECT_TRUE(log_capture::contains(Level::debug, "do_eis",
                                      "prev warp area input 1424x824 + leftxtop 248x132\n"));
}

TEST_F(DoEis, MarginAlarmHoldsTheTopBackAfterARefusedWindow) {
    struct Step {
        Box box;
        uint32_t y, height;
        uint8_t count;
    };
    const Step steps[] = {
        {{-400.3f, 410.6f}, 132, 824, 0},   // accepted
        {{-400.3f, 600.0f}, 132, 824, 30},  // reaches below the VIN: last area, alarm
        // The top 40 rows lower: one step only, and the window still reaches
        // down to its own bottom edge at 996 (then 1036).
        {{-360.3f, 450.6f}, 148, 848, 29},
        {{-320.3f, 490.6f}, 164, 872, 28},
        {{-355.3f, 450.6f}, 180, 816, 28},  // one step or less is taken as it is
        {{-355.3f, 700.0f}, 180, 816, 30},  // a new refusal re-arms the alarm
    };
    int n = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(++n);
        frame(s.box);
        EXPECT_EQ(cmd().input_y, s.y);
        EXPECT_EQ(cmd().input_height, s.height);
        EXPECT_EQ(cmd().input_x, 248u);
        EXPECT_EQ(cmd().input_width, 1424u);
        EXPECT_EQ(hc->margin_alarm_count, s.count);
        EXPECT_EQ(cmd().hor_enable, 1);
    }
}

TEST(DoEisTables, RefusedWindowLeavesTheTablesOrZeroesThemWhenStationary) {
    for (const uint32_t mode : {EIS_FILTER_ACTION, EIS_FILTER_STATIONARY}) {
        SCOPED_TRACE(mode);
        HandContext hc;
        hc.set_filter_mode(mode);
        hc.set_box(-400.3f, 410.6f, -705.5f, 702.1f);
        eis::do_eis(*hc);
        hc.hor.fill(0x5A);
        hc.ver.fill(0x5A);
        const std::vector<uint8_t> hor_before = bytes_of(hc.hor);
        const std::vector<uint8_t> ver_before = bytes_of(hc.ver);

        // 1008 rows reach below the VIN; they were laid out as 17 rows at 64.
        hc.set_box(-400.3f, 600.0f, -705.5f, 702.1f);
        eis::do_eis(*hc);
        ASSERT_EQ(hc->margin_alarm_count, 30);
        if (mode == EIS_FILTER_ACTION) {
            EXPECT_EQ(bytes_of(hc.hor), hor_before);
            EXPECT_EQ(bytes_of(hc.ver), ver_before);
        } else {
            // Every row the command announces: those of the fallback, the
            // last window (824 rows, 27 at 32), not only the refused ones.
            ASSERT_EQ(hc->warp_cmd.hor_rows, 27);
            const int16_t *h = hc.hor.as_i16();
            const int16_t *v = hc.ver.as_i16();
            for (int i = 0; i < 27 * 31; ++i) ASSERT_EQ(h[i], 0) << i;
            for (int i = 0; i < 18 * 31; ++i) ASSERT_EQ(v[i], 0) << i;
        }
    }
}

eis_warp_cmd_t g_sent_cmd;
eis_sync_info_t g_sent_sync;
int g_sent_count = 0;
void record_sync(eis_warp_cmd_t *cmd, eis_sync_info_t *sync) {
    g_sent_cmd = *cmd;
    g_sent_sync = *sync;
    ++g_sent_count;
}

TEST_F(DoEis, FailedRowLayoutResendsThePreviousWindowAndTables) {
    frame({-400.3f, 410.6f});
    const eis_warp_cmd_t cmd_before = cmd();
    const eis_window_t last_before = hc->last_input_area;
    const std::vector<uint8_t> hor_before = bytes_of(hc.hor);
    const std::vector<uint8_t> ver_before = bytes_of(hc.ver);
    // As if the previous command had been the full-view one of a close: the
    // resent command is a frame's command and loses that mark.
    cmd().cmd_flags = EIS_CMD_FULL_VIEW;

    // Source rows upside down (the top band below the bottom one): the
    // aligned height is negative and no row layout exists.
    log_capture::clear();
    frame({300.3f, 100.2f});
    EXPECT_TRUE(log_capture::contains(
        Level::info, "do_eis",
        "Cannot set hwarp vgrid for input height -192 and output height 1080.\n"))
        << log_capture::dump();
    EXPECT_EQ(std::memcmp(&cmd(), &cmd_before, sizeof cmd_before), 0);
    expect_window(hc->last_input_area, last_before);
    EXPECT_EQ(hc->margin_alarm_count, 0);
    EXPECT_EQ(bytes_of(hc.hor), hor_before);
    EXPECT_EQ(bytes_of(hc.ver), ver_before);

    hc->func_apply_frame_sync = record_sync;
    hc->sync_info.frame_pts = 4321;
    g_sent_count = 0;
    eis::send_eis_warp_cmd(*hc);
    ASSERT_EQ(g_sent_count, 1);
    EXPECT_EQ(std::memcmp(&g_sent_cmd, &cmd_before, sizeof cmd_before), 0);
    EXPECT_EQ(g_sent_sync.frame_pts, 4321u);
}

TEST_F(DoEis, FallbackTooTallToLayOutKeepsTheLastValidRows) {
    // A VIN taller than any row layout: the fallback to it cannot be laid out.
    hc->opt_center = {960, 10000};
    hc->vin_area = window(1920, 20000, -10000, 10000, -960, 960);
    cmd().hor_rows = 27;
    cmd().hor_spacing_codes = 0x23;
    hc.set_box(-400.3f, 410.6f, -700.0f, 1000.0f);  // 1712 columns from 256: too wide
    eis::do_eis(*hc);
    EXPECT_EQ(hc->margin_alarm_count, 30);
    EXPECT_EQ(cmd().input_height, 20000u);
    EXPECT_EQ(hc->hor_table.rows, -1);
    EXPECT_TRUE(log_capture::contains(Level::error, "get_grid_spacing", "grid is too large.\n"));
    EXPECT_EQ(cmd().hor_rows, 27);
    EXPECT_EQ(cmd().hor_spacing_codes, 0x23);
}

TEST_F(DoEis, EmptyFirstWindowStartsTheAlarm) {
    // No usable box and nothing before it: the zero area goes on, the command
    // shows the EIS output window with both tables off.
    hc.set_box(0, 0, 0, 0);
    eis::do_eis(*hc);
    EXPECT_TRUE(log_capture::contains(Level::error, "update_warp_eis",
                                      "Input width and height are all zero, EIS disable!\n"));
    EXPECT_EQ(hc->margin_alarm_count, 30);
    EXPECT_EQ(cmd().input_width, 1728u);
    EXPECT_EQ(cmd().input_height, 976u);
    EXPECT_EQ(cmd().hor_enable, 0);
    EXPECT_EQ(cmd().ver_enable, 0);
}

}  // namespace
}  // namespace eis_test
