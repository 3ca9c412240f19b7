// Exposure-window selection: which samples of the current and the previous
// batch reach the angle samples, the pts the command is tagged with, and the
// messages of out-of-batch indexes.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/log_capture.h"
#include "worker/sample_window.h"
#include "worker/statistics.h"
#include "worker_context.h"

namespace eis_test {
namespace {

using eis::eis_context_t;

struct Range {
    int first;
    int last;  // inclusive; last < first means none
};
constexpr Range kNone{0, -1};

struct WindowCase {
    const char *name;
    int n, p;     // current and previous batch sizes
    double v, s;  // vblank and shutter, ms (frame 100 ms, line 1 ms)
    int h;        // VIN lines
    int offset;
    uint32_t prev_pts, cur_pts;
    Range prev, cur;  // expected entries of each batch, in window order
    uint32_t sync_pts;
    std::string trace;  // expected trace message, empty for none
    std::string debug;  // expected offset message, empty for none
};

std::string abnormal(int start, int stop) {
    return "shutter range abnormal. active_start_id " + std::to_string(start) +
           ", active_stop_id " + std::to_string(stop) + "\n";
}

std::vector<double> expected_labels(const WindowCase &c) {
    std::vector<double> out;
    for (int i = c.prev.first; i <= c.prev.last; ++i) out.push_back(prev_label(i));
    for (int i = c.cur.first; i <= c.cur.last; ++i) out.push_back(cur_label(i));
    return out;
}

// Index arithmetic with N = P = 100, T = 100 ms, L = 1 ms: D = V - S is the
// first line's exposure start, E = D + H its end; case A takes
// trunc(D - 1) + o .. trunc(E) + o, case B (S > V, G = S - V) takes
// previous[away(100 - G) - 1 ..] and current[.. away(H - G) - 1].
const WindowCase kCases[] = {
    {"A_inside_batch", 100, 100, 10, 5, 80, 0, 7, 9, kNone, {4, 85}, 9, "", ""},
    {"A_shutter_equals_blanking",
     100,
     100,
     5,
     5,
     80,
     0,
     7,
     9,
     kNone,
     {0, 80},
     9,
     abnormal(-1, 80),
     ""},
    {"A_stop_beyond_batch", 100, 100, 10, 5, 120, 0, 7, 9, kNone, {4, 99}, 9, abnormal(4, 125), ""},
    {"A_start_not_below_stop_restarts_at_0",
     100,
     100,
     150,
     0,
     10,
     0,
     7,
     9,
     kNone,
     {0, 99},
     9,
     abnormal(149, 160),
     ""},
    {"A_negative_offset", 100, 100, 10, 5, 80, -3, 7, 9, kNone, {1, 82}, 9, "", ""},
    {"A_positive_offset_inside", 100, 100, 10, 5, 80, 2, 7, 9, kNone, {6, 87}, 9, "", ""},
    // o = +2 and stop = 106 > N: the previous frame (pts 1234) is corrected
    // from previous[trunc(5 - 1 + 2) ..] and current[.. 104 + 2 - 100].
    {"A_delayed_frame", 100, 100, 10, 5, 99, 2, 1234, 1300, {6, 99}, {0, 6}, 1234, "", ""},
    {"A_delayed_same_pts_twice", 100, 100, 10, 5, 99, 2, 1300, 1300, {6, 99}, {0, 6}, 0, "", ""},
    {"A_delayed_without_previous_frame",
     100,
     100,
     10,
     5,
     99,
     2,
     0,
     1300,
     kNone,
     {6, 99},
     1300,
     abnormal(6, 106),
     ""},
    // N = 20, P = 60: stop' = trunc(100 * 60 / 100) + 1 - 20 = 41 is beyond
    // the current batch and is held at its last sample.
    {"A_delayed_stop_clamped_to_current_batch",
     20,
     60,
     10,
     5,
     95,
     1,
     50,
     60,
     {3, 59},
     {0, 19},
     50,
     "",
     ""},
    {"A_empty_batch", 0, 100, 10, 5, 80, 0, 7, 9, kNone, kNone, 9, abnormal(-1, 0), ""},
    {"B_long_shutter", 100, 100, 5, 15, 80, 0, 7, 9, {89, 99}, {0, 69}, 9, "", ""},
    // G = 10.5: 89.5 and 69.5 round away from zero.
    {"B_fraction_rounds_away", 100, 100, 5, 15.5, 80, 0, 7, 9, {89, 99}, {0, 69}, 9, "", ""},
    {"B_positive_offset", 100, 100, 5, 15, 80, 2, 7, 9, {91, 99}, {0, 71}, 9, "", ""},
    {"B_offset_refused",
     100,
     100,
     5,
     102,
     150,
     -3,
     7,
     9,
     {2, 99},
     {0, 52},
     9,
     "",
     "Channel 0: Please reduce the absolute value of offset, it has been beyond the valid "
     "range[-2, 47]\n"},
    {"B_offset_pushes_stop_below_batch",
     100,
     100,
     5,
     15,
     11,
     -3,
     7,
     9,
     {86, 99},
     {0, 0},
     9,
     "",
     ""},
    {"B_first_frame_has_no_previous_batch",
     100,
     0,
     5,
     15,
     80,
     0,
     7,
     9,
     kNone,
     {0, 69},
     9,
     abnormal(-1, 69),
     ""},
    {"B_empty_batch_takes_previous_only",
     0,
     100,
     5,
     15,
     80,
     0,
     7,
     9,
     {89, 99},
     kNone,
     9,
     abnormal(89, -1),
     ""},
};

// Test names carry the case's name, not a byte dump of the record.
void PrintTo(const WindowCase &c, std::ostream *os) { *os << c.name; }

class RollingWindow : public ::testing::TestWithParam<WindowCase> {};

TEST_P(RollingWindow, SelectsEntriesTagsPtsAndRollsOver) {
    const WindowCase &c = GetParam();
    WorkerContext w;
    eis_context_t &ctx = *w;
    ctx.sample_count = static_cast<uint16_t>(c.n);
    ctx.prev_sample_count = static_cast<uint16_t>(c.p);
    ctx.vblank_in_ms = c.v;
    ctx.shutter_in_ms = c.s;
    ctx.vin_height = c.h;
    ctx.gyro_sample_offset = static_cast<int8_t>(c.offset);
    ctx.prev_frame_pts = c.prev_pts;
    ctx.cur_frame_pts = c.cur_pts;
    ctx.sync_info.frame_pts = c.cur_pts;
    log_capture::clear();

    eis::get_gyro_sample_in_rs_linear(ctx);

    const std::vector<double> want = expected_labels(c);
    ASSERT_EQ(ctx.window_count, static_cast<int>(want.size()));
    for (size_t k = 0; k < want.size(); ++k) {
        EXPECT_EQ(ctx.window_angles[k][0], want[k]) << "entry " << k;
        EXPECT_EQ(ctx.window_angles[k][1], want[k] + 0.25);
        EXPECT_EQ(ctx.window_angles[k][2], want[k] + 0.5);
    }
    EXPECT_EQ(ctx.sync_info.frame_pts, c.sync_pts);

    const auto traces = log_capture::find(Level::trace, "get_gyro_sample_in_rs_linear");
    if (c.trace.empty()) {
        EXPECT_TRUE(traces.empty()) << log_capture::dump();
    } else {
        ASSERT_EQ(traces.size(), 1u) << log_capture::dump();
        EXPECT_EQ(traces[0].text, c.trace);
    }
    const auto debugs = log_capture::find(Level::debug, "get_gyro_sample_in_rs_linear");
    if (c.debug.empty()) {
        EXPECT_TRUE(debugs.empty()) << log_capture::dump();
    } else {
        ASSERT_EQ(debugs.size(), 1u) << log_capture::dump();
        EXPECT_EQ(debugs[0].text, c.debug);
    }

    // The current batch becomes the previous one.
    EXPECT_EQ(ctx.prev_sample_count, c.n);
    for (int i = 0; i < c.n; ++i) ASSERT_EQ(ctx.prev_frame_angles[i][0], cur_label(i));
}

INSTANTIATE_TEST_SUITE_P(Cases, RollingWindow, ::testing::ValuesIn(kCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

// A delayed frame whose two parts add up to more than the window can hold is
// counted, not copied, and refused by the readiness check.
TEST(RollingWindow, OverlongDelayedWindowIsRefusedWithoutOverrun) {
    WorkerContext w;
    eis_context_t &ctx = *w;
    ctx.sample_count = 256;
    ctx.prev_sample_count = 256;
    ctx.vin_height = 120;
    ctx.gyro_sample_offset = 2;
    ctx.prev_frame_pts = 1;
    ctx.cur_frame_pts = 2;
    log_capture::clear();
    EXPECT_EQ(eis::is_eis_data_ready(ctx), -1);
    EXPECT_GT(ctx.window_count, EIS_MAX_GYRO_SAMPLES);
    EXPECT_TRUE(log_capture::contains(Level::error, "is_eis_data_ready",
                                      "Invalid shutter sample count.\n"));
}

// exposure_centre moves the rolling-shutter window later by half the
// shutter, rounded to whole samples at the gyro rate, on top of the sample
// offset.  The hand-made context has one sample per millisecond, so a shift
// of k samples shows as window entries k further on; the gyro rate that
// converts the shutter is set apart from that on purpose.
struct CentreCase {
    const char *name;
    double v, s;  // vblank and shutter, ms
    uint32_t rate;
    int offset;
    int shift;  // expected samples added to the offset
};

void PrintTo(const CentreCase &c, std::ostream *os) { *os << c.name; }

class ExposureCentre : public ::testing::TestWithParam<CentreCase> {};

struct Window {
    int count;
    double first, last;
};

Window take_window(const CentreCase &c, bool centre, int offset) {
    WorkerContext w;
    eis_context_t &ctx = *w;
    ctx.vblank_in_ms = c.v;
    ctx.shutter_in_ms = c.s;
    ctx.gyro_ref.gyro_sample_rate = c.rate;
    ctx.gyro_sample_offset = static_cast<int8_t>(offset);
    ctx.exposure_centre = centre;
    eis::get_gyro_sample_in_rs_linear(ctx);
    return {ctx.window_count, ctx.window_angles[0][0], ctx.window_angles[ctx.window_count - 1][0]};
}

TEST_P(ExposureCentre, MovesTheWindowByHalfTheShutterInSamples) {
    const CentreCase &c = GetParam();
    const Window plain = take_window(c, false, c.offset);
    const Window centred = take_window(c, true, c.offset);
    // The same window as an offset of offset + shift would give, and that
    // window really is shift samples later than the one without the flag.
    const Window by_offset = take_window(c, false, c.offset + c.shift);
    EXPECT_EQ(centred.count, by_offset.count);
    EXPECT_EQ(centred.first, by_offset.first);
    EXPECT_EQ(centred.last, by_offset.last);
    EXPECT_EQ(centred.count, plain.count);
    EXPECT_EQ(centred.last - plain.last, c.shift);
}

const CentreCase kCentreCases[] = {
    {"A_2ms_1kHz", 10, 2, 1000, 0, 1},
    {"A_8ms_1kHz", 10, 8, 1000, 0, 4},
    {"A_5ms_1kHz_half_rounds_up", 10, 5, 1000, 0, 3},
    {"A_1ms_1kHz_half_rounds_up", 10, 1, 1000, 0, 1},
    {"A_0_9ms_1kHz_rounds_down_to_none", 10, 0.9, 1000, 0, 0},
    {"A_8ms_200Hz", 10, 8, 200, 0, 1},
    {"A_8ms_4kHz", 10, 8, 4000, 0, 16},
    {"A_16ms_1kHz", 20, 16, 1000, 0, 8},
    {"A_3ms_8kHz", 10, 3, 8000, 0, 12},
    {"A_8ms_1kHz_added_to_negative_offset", 12, 8, 1000, -2, 4},
    {"B_15ms_1kHz", 5, 15, 1000, 0, 8},
    {"B_15ms_1kHz_added_to_offset", 5, 15, 1000, 3, 8},
};
INSTANTIATE_TEST_SUITE_P(Cases, ExposureCentre, ::testing::ValuesIn(kCentreCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(ExposureCentre, ShiftThatDoesNotFitIsRefusedLikeAnOffset) {
    // Long shutter (V 5, S 15, 80 lines): the window ends at sample 69, so a
    // shift of 60 samples (8 kHz) would leave the batch; it is dropped with
    // the offset message, as an offset of 60 would be.
    WorkerContext w;
    eis_context_t &ctx = *w;
    ctx.vblank_in_ms = 5.0;
    ctx.shutter_in_ms = 15.0;
    ctx.gyro_ref.gyro_sample_rate = 8000;
    ctx.exposure_centre = true;
    log_capture::clear();
    eis::get_gyro_sample_in_rs_linear(ctx);
    ASSERT_EQ(ctx.window_count, 11 + 70);
    EXPECT_EQ(ctx.window_angles[0][0], prev_label(89));
    EXPECT_EQ(ctx.window_angles[ctx.window_count - 1][0], cur_label(69));
    EXPECT_EQ(log_capture::texts_of("get_gyro_sample_in_rs_linear"),
              std::vector<std::string>{"Channel 0: Please reduce the absolute value of offset, it "
                                       "has been beyond the valid range[-89, 30]\n"});
}

TEST(ExposureCentre, GlobalShutterWindowIsNotMoved) {
    // The global-shutter rule takes no sample offset, so it takes no shift.
    WorkerContext w;
    eis_context_t &ctx = *w;
    ctx.sensor_mode = EIS_SENSOR_GLOBAL_SHUTTER_LINEAR;
    ctx.vin_height = 75;
    ctx.gyro_ref.gyro_sample_rate = 1000;
    ctx.shutter_in_ms = 8.0;
    ctx.exposure_centre = true;
    ASSERT_EQ(eis::is_eis_data_ready(ctx), 0);
    EXPECT_EQ(ctx.window_count, 75);
    EXPECT_EQ(ctx.window_angles[0][0], cur_label(25));
}

struct GlobalCase {
    const char *name;
    int n;
    int h;      // lines of 1 ms in a 100 ms frame
    int first;  // -1: refused
};

void PrintTo(const GlobalCase &c, std::ostream *os) { *os << c.name; }

class GlobalWindow : public ::testing::TestWithParam<GlobalCase> {};

TEST_P(GlobalWindow, StartsAfterTheBlankingPartOfTheFrame) {
    const GlobalCase &c = GetParam();
    WorkerContext w;
    eis_context_t &ctx = *w;
    ctx.sensor_mode = EIS_SENSOR_GLOBAL_SHUTTER_LINEAR;
    ctx.sample_count = static_cast<uint16_t>(c.n);
    ctx.vin_height = c.h;
    ctx.prev_sample_count = 7;
    ctx.cur_frame_pts = 55;
    ctx.sync_info.frame_pts = 55;
    log_capture::clear();

    const int ready = eis::is_eis_data_ready(ctx);
    if (c.first < 0) {
        EXPECT_EQ(ready, -1);
        EXPECT_EQ(log_capture::count(Level::error, "is_eis_data_ready",
                                     "Invalid shutter sample count.\n"),
                  1u);
    } else {
        ASSERT_EQ(ready, 0) << log_capture::dump();
        ASSERT_EQ(ctx.window_count, c.n - c.first);
        EXPECT_EQ(ctx.window_angles[0][0], cur_label(c.first));
        EXPECT_EQ(ctx.window_angles[ctx.window_count - 1][0], cur_label(c.n - 1));
    }
    EXPECT_EQ(ctx.sync_info.frame_pts, 55u);
    EXPECT_EQ(ctx.prev_sample_count, 7);  // the previous batch is not touched
    EXPECT_EQ(ctx.prev_frame_angles[0][0], prev_label(0));
}

const GlobalCase kGlobalCases[] = {
    {"readout_is_the_whole_frame", 100, 100, 0},
    {"readout_of_three_quarters", 100, 75, 25},
    {"readout_longer_than_frame", 100, 150, 0},
    {"no_readout_leaves_nothing", 100, 0, -1},
    {"empty_batch", 0, 75, -1},
};
INSTANTIATE_TEST_SUITE_P(Cases, GlobalWindow, ::testing::ValuesIn(kGlobalCases),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(DataReadiness, SensorModeDispatch) {
    WorkerContext w;
    eis_context_t &ctx = *w;

    // DOL-HDR is windowed like a linear rolling shutter.
    ctx.sensor_mode = EIS_SENSOR_ROLLING_SHUTTER_DOL_HDR;
    EXPECT_EQ(eis::is_eis_data_ready(ctx), 0);
    EXPECT_EQ(ctx.window_count, 82);

    ctx.sensor_mode = 3;
    log_capture::clear();
    EXPECT_EQ(eis::is_eis_data_ready(ctx), -1);
    EXPECT_EQ(
        log_capture::texts_of("is_eis_data_ready"),
        (std::vector<std::string>{"Unknow sensor type.\n", "Invalid shutter sample count.\n"}));
    EXPECT_EQ(log_capture::find(Level::error, "is_eis_data_ready").size(), 2u);

    // A batch longer than the buffers is refused before any window is taken.
    ctx.sensor_mode = EIS_SENSOR_ROLLING_SHUTTER_LINEAR;
    ctx.sample_count = 300;
    ctx.prev_sample_count = 11;
    log_capture::clear();
    EXPECT_EQ(eis::is_eis_data_ready(ctx), -1);
    EXPECT_EQ(log_capture::texts_of("is_eis_data_ready"),
              std::vector<std::string>{
                  "Channel 0: 300 gyro samples in one frame, more than the 256 a frame holds.\n"});
    EXPECT_EQ(ctx.prev_sample_count, 11);

    // An empty batch in case A leaves an empty window.
    ctx.sample_count = 0;
    log_capture::clear();
    EXPECT_EQ(eis::is_eis_data_ready(ctx), -1);
    EXPECT_TRUE(log_capture::contains(Level::error, "is_eis_data_ready",
                                      "Invalid shutter sample count.\n"));
}

}  // namespace
}  // namespace eis_test
