// The tables a running channel sends belong to the window and the row layout
// of the command they go out with, at every edge of the image and through the
// margin alarm.
//
// The reference is the same camera on a larger sensor: the same lens, output
// and EIS output, with a wider border all round, so that its window never
// reaches an edge.  Both channels see the same motion.  From a command and its
// tables follows, for every grid point, the VIN position the warp engine
// reads; where the two channels compute a frame, those positions agree
// (relative to the optical centre) whatever windows they were sent with.
// Otherwise the smaller sensor holds the frame: it repeats its previous
// command and tables.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "eis.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace eis_test {
namespace {

constexpr int kSamplesPerFrame = 33;  // 1 kHz gyro, 30 fps
constexpr double kOutW = 1920.0;
constexpr double kOutH = 1080.0;

// Entry (r, c) of the horizontal table as the command lays it out.
int16_t hor_entry(const RecordedSync &s, int r, int c) {
    return s.hor_table[r * s.cmd.hor_cols + c];
}

// ---------------------------------------------------------------------------
// Scripted motion: customised filters take each frame's angles from its gyro
// samples, in 1e-4 rad (yaw from gyro_z, pitch from gyro_y, rotate from
// gyro_x).  A global shutter gives every row the frame's rotation, so the
// taller reference sensor reads its rows at the same angles.
// ---------------------------------------------------------------------------

struct Angles {
    double yaw, pitch, rotate;
};

void yaw_from_sample(double *angle, const eis_gyro_sample_t *s) { *angle = s->gyro_z * 1e-4; }
void pitch_from_sample(double *angle, const eis_gyro_sample_t *s) { *angle = s->gyro_y * 1e-4; }
void rotate_from_sample(double *angle, const eis_gyro_sample_t *s) { *angle = s->gyro_x * 1e-4; }

int16_t counts(double rad) { return static_cast<int16_t>(std::lround(rad * 1e4)); }

struct Sensor {
    int32_t width, height;
    double oc_x() const { return width / 2; }
    double oc_y() const { return height / 2; }
};

constexpr Sensor kSmall{1920, 1080};
// 128 more columns and 96 more rows on each side, multiples of every step a
// window is aligned to, so both sensors align a window alike.
constexpr Sensor kLarge{1920 + 256, 1080 + 192};

std::vector<RecordedSync> run(uint32_t channel, Sensor sensor, const std::vector<Angles> &motion) {
    FakeApp app(channel);
    eis_setup_t &s = app.setup();
    s.vin = {sensor.width, sensor.height};
    s.premain_input = {sensor.width, sensor.height, 0, 0};
    s.premain = {sensor.width, sensor.height};
    s.modes = EIS_MODES(EIS_SENSOR_GLOBAL_SHUTTER_LINEAR, EIS_FILTER_CUSTOMIZED);
    s.func_yaw_filter = yaw_from_sample;
    s.func_pitch_filter = pitch_from_sample;
    s.func_rotate_filter = rotate_from_sample;
    EXPECT_EQ(app.do_setup(), 0) << log_capture::dump();
    EXPECT_EQ(app.enable(1), 0);
    EXPECT_EQ(app.open(), 0);
    for (size_t k = 0; k < motion.size(); ++k) {
        const Angles &a = motion[k];
        app.push(make_frame(static_cast<uint32_t>(1000 + 33 * k), kSamplesPerFrame,
                            counts(a.rotate), counts(a.pitch), counts(a.yaw), 1.0f,
                            static_cast<uint32_t>(kSamplesPerFrame * k)));
    }
    EXPECT_TRUE(app.wait_processed(motion.size()));
    EXPECT_EQ(app.close(), 0);
    return app.syncs();
}

// ---------------------------------------------------------------------------
// What the engine reads, relative to the optical centre.
// ---------------------------------------------------------------------------

double spacing_of(unsigned code) { return static_cast<double>(8 << code); }

// Source row of vertical grid point (r, c).
double ver_source(const RecordedSync &s, const Sensor &sensor, int r, int c) {
    const eis_warp_cmd_t &cmd = s.cmd;
    const double top = cmd.input_y - sensor.oc_y();
    const double row = r * spacing_of(cmd.ver_spacing_codes >> 4);
    const double value = s.ver_table[r * cmd.ver_cols + c] / 16.0;
    return top + (row + value) * cmd.input_height / kOutH;
}

// Sensor row of horizontal table row i: the rows span the window's height.
double hor_row(const RecordedSync &s, const Sensor &sensor, int i) {
    const eis_warp_cmd_t &cmd = s.cmd;
    const double top = cmd.input_y - sensor.oc_y();
    if (cmd.hor_rows < 2) return top;
    return top + i * static_cast<double>(cmd.input_height) / (cmd.hor_rows - 1);
}

// Source column of horizontal table point (i, c).
double hor_source(const RecordedSync &s, const Sensor &sensor, int i, int c) {
    const eis_warp_cmd_t &cmd = s.cmd;
    const double left = cmd.input_x - sensor.oc_x();
    const double col = c * spacing_of(cmd.hor_spacing_codes & 0x0Fu);
    return left + hor_entry(s, i, c) / 16.0 + cmd.input_width * col / kOutW;
}

// Source column at sensor row y, linear between (or beyond) the rows of s.
double hor_source_at(const RecordedSync &s, const Sensor &sensor, double y, int c) {
    const int rows = s.cmd.hor_rows;
    int i = 0;
    while (i + 2 < rows && hor_row(s, sensor, i + 1) < y) ++i;
    const double y0 = hor_row(s, sensor, i);
    const double y1 = hor_row(s, sensor, i + 1);
    const double v0 = hor_source(s, sensor, i, c);
    const double v1 = hor_source(s, sensor, i + 1, c);
    return v0 + (v1 - v0) * (y - y0) / (y1 - y0);
}

// Half a table unit per conversion, and the scaling of the vertical one.
constexpr double kTolerancePx = 0.2;

// Largest distance between what `got` and the reference make the engine
// read, over both tables.
double largest_difference(const RecordedSync &got, const Sensor &got_sensor,
                          const RecordedSync &ref, const Sensor &ref_sensor) {
    double worst = 0.0;
    for (int r = 0; r < got.cmd.ver_rows; ++r)
        for (int c = 0; c < got.cmd.ver_cols; ++c)
            worst = std::max(worst, std::fabs(ver_source(got, got_sensor, r, c) -
                                              ver_source(ref, ref_sensor, r, c)));
    for (int i = 0; i < got.cmd.hor_rows; ++i) {
        const double y = hor_row(got, got_sensor, i);
        for (int c = 0; c < got.cmd.hor_cols; ++c)
            worst = std::max(worst, std::fabs(hor_source(got, got_sensor, i, c) -
                                              hor_source_at(ref, ref_sensor, y, c)));
    }
    return worst;
}

bool same_command_and_tables(const RecordedSync &a, const RecordedSync &b) {
    return std::memcmp(&a.cmd, &b.cmd, sizeof a.cmd) == 0 && a.hor_table == b.hor_table &&
           a.ver_table == b.ver_table;
}

// The reference window, moved onto the small sensor, lies inside it.
bool fits(const RecordedSync &ref, const Sensor &ref_sensor, const Sensor &sensor) {
    const double x = ref.cmd.input_x - ref_sensor.oc_x() + sensor.oc_x();
    const double y = ref.cmd.input_y - ref_sensor.oc_y() + sensor.oc_y();
    return x >= 0 && y >= 0 && x + ref.cmd.input_width <= sensor.width &&
           y + ref.cmd.input_height <= sensor.height;
}

struct FrameKinds {
    int held = 0;   // previous command and tables repeated
    int moved = 0;  // computed for a window other than the reference's
};

// Runs the motion on both sensors and checks every command of the small one.
FrameKinds expect_tables_follow_the_window(const std::vector<Angles> &motion) {
    const std::vector<RecordedSync> got = run(0, kSmall, motion);
    const std::vector<RecordedSync> ref = run(1, kLarge, motion);
    EXPECT_EQ(got.size(), motion.size());
    EXPECT_EQ(ref.size(), motion.size());
    FrameKinds kinds;
    if (got.size() != motion.size() || ref.size() != motion.size()) return kinds;
    for (size_t k = 0; k < motion.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "frame " << k << ": yaw " << motion[k].yaw << " pitch "
                                        << motion[k].pitch << " rotate " << motion[k].rotate);
        const RecordedSync &g = got[k];
        const RecordedSync &r = ref[k];
        // The reference never reaches its own edges.
        const bool ref_inside =
            r.cmd.input_x > 0 && r.cmd.input_y > 0 &&
            r.cmd.input_x + r.cmd.input_width < static_cast<uint32_t>(kLarge.width) &&
            r.cmd.input_y + r.cmd.input_height < static_cast<uint32_t>(kLarge.height);
        EXPECT_TRUE(ref_inside);
        EXPECT_EQ(g.cmd.hor_enable, 1);
        if (!ref_inside) continue;
        EXPECT_LE(g.cmd.input_x + g.cmd.input_width, static_cast<uint32_t>(kSmall.width));
        EXPECT_LE(g.cmd.input_y + g.cmd.input_height, static_cast<uint32_t>(kSmall.height));
        const double difference = largest_difference(g, kSmall, r, kLarge);
        if (difference <= kTolerancePx) {
            if (g.cmd.input_y - kSmall.oc_y() != r.cmd.input_y - kLarge.oc_y() ||
                g.cmd.input_height != r.cmd.input_height)
                ++kinds.moved;
            continue;
        }
        if (k > 0 && same_command_and_tables(g, got[k - 1])) {
            // Held: only when the frame's window does not fit the sensor.
            EXPECT_FALSE(fits(r, kLarge, kSmall)) << "held a window that fits";
            ++kinds.held;
            continue;
        }
        ADD_FAILURE() << "the engine would read up to " << difference << " px off; "
                      << "window " << g.cmd.input_x << "," << g.cmd.input_y << " "
                      << g.cmd.input_width << "x" << g.cmd.input_height << " with "
                      << int{g.cmd.hor_rows} << " rows; reference " << r.cmd.input_x << ","
                      << r.cmd.input_y << " " << r.cmd.input_width << "x" << r.cmd.input_height
                      << " with " << int{r.cmd.hor_rows} << " rows";
    }
    return kinds;
}

// A ramp of one axis from 0 to `last` radians in `steps` equal steps.
std::vector<Angles> ramp(double Angles::*axis, double last, int steps) {
    std::vector<Angles> motion;
    for (int i = 0; i <= steps; ++i) {
        Angles a{0.0, 0.0, 0.0};
        a.*axis = last * i / steps;
        motion.push_back(a);
    }
    return motion;
}

TEST(SentTables, WindowReachingAnyEdgeOfTheImageIsHeld) {
    struct Case {
        const char *edge;
        double Angles::*axis;
        double last;
    };
    // Yaw 0.064 rad and pitch 0.035 rad use up the border of the small sensor.
    const Case cases[] = {
        {"left", &Angles::yaw, -0.10},
        {"right", &Angles::yaw, 0.10},
        {"top", &Angles::pitch, -0.07},
        {"bottom", &Angles::pitch, 0.07},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.edge);
        EXPECT_GE(expect_tables_follow_the_window(ramp(c.axis, c.last, 10)).held, 2);
    }
}

// After a refused window the top may move down by only 16 rows per frame.
// The held-back window is taller than the frame's own and has a row layout of
// its own; its tables must be built for it, not left from the frame's window
// or another frame.  A roll makes the horizontal table differ from row to
// row, so a table laid out for other rows shows.
TEST(SentTables, WindowHeldBackAfterAMarginAlarmGetsItsOwnTables) {
    const double pitches[] = {0.0,   0.02, 0.04, 0.06,  // reaches the bottom: alarm
                              -0.02,                    // up: taken as it is
                              0.0,   0.01, 0.02, 0.0,  0.03, 0.03, 0.03, 0.03};
    std::vector<Angles> motion;
    for (const double p : pitches) motion.push_back({0.0, p, 0.01});
    const FrameKinds kinds = expect_tables_follow_the_window(motion);
    EXPECT_GE(kinds.held, 1);
    EXPECT_GE(kinds.moved, 3);
}

// A first window outside the image has no last window to fall back to: the
// command shows the whole VIN, and the buffers hold nothing the library wrote.
// It goes out without correction, not with whatever the buffers held.
TEST(SentTables, FirstWindowOutsideTheImageGoesOutWithoutDisplacements) {
    const std::vector<RecordedSync> sent = run(0, kSmall, {{0.0, 0.10, 0.0}, {0.0, 0.0, 0.0}});
    ASSERT_EQ(sent.size(), 2u);
    const RecordedSync &first = sent[0];
    EXPECT_EQ(first.cmd.input_x, 0u);
    EXPECT_EQ(first.cmd.input_y, 0u);
    EXPECT_EQ(first.cmd.input_width, 1920u);
    EXPECT_EQ(first.cmd.input_height, 1080u);
    EXPECT_EQ(first.cmd.hor_rows, 18);  // 1080 rows at 64
    for (int i = 0; i < first.cmd.hor_rows * first.cmd.hor_cols; ++i)
        ASSERT_EQ(first.hor_table[i], 0) << i;
    for (int i = 0; i < first.cmd.ver_rows * first.cmd.ver_cols; ++i)
        ASSERT_EQ(first.ver_table[i], 0) << i;

    // The next window fits and gets its tables.
    EXPECT_EQ(sent[1].cmd.input_width, 1744u);
    EXPECT_NE(sent[1].hor_table, first.hor_table);
}

// An 8K image under a very short lens with lens distortion correction: at the
// top corners the rectilinear output reaches further than 2048 VIN pixels
// from where a plain scaling of the window would read.
TEST(SentTables, CornerDisplacementsBeyondTheTableRangeSaturate) {
    FakeApp app(0);
    eis_setup_t &s = app.setup();
    s.vin = {7680, 4320};
    s.premain_input = {7680, 4320, 0, 0};
    s.premain = {7680, 4320};
    s.output = {3840, 2160};
    s.eis_output = {6912, 3888};
    s.vin_cell = {1.0, 1.0};
    s.lens_focal_length = 1100;
    s.flags |= EIS_FLAG_LDC_ENABLE;
    ASSERT_EQ(app.do_setup(), 0) << log_capture::dump();
    ASSERT_EQ(app.enable(1), 0);
    ASSERT_EQ(app.open(), 0);
    app.push(make_frame(1000, kSamplesPerFrame));
    ASSERT_TRUE(app.wait_syncs(1)) << log_capture::dump();
    const RecordedSync sent = app.syncs()[0];
    ASSERT_EQ(sent.cmd.hor_enable, 1);

    // Still camera, symmetric lens: the displacement grows from the centre
    // column outward, positive to the left and negative to the right.  A
    // wrapped corner would jump to the other sign.
    const int cols = sent.cmd.hor_cols;
    ASSERT_EQ(cols % 2, 1);
    for (int r = 0; r < sent.cmd.hor_rows; ++r) {
        SCOPED_TRACE(r);
        for (int c = 1; c < cols; ++c)
            ASSERT_LE(hor_entry(sent, r, c), hor_entry(sent, r, c - 1)) << c;
    }
    EXPECT_EQ(hor_entry(sent, 0, 0), INT16_MAX);
    EXPECT_EQ(hor_entry(sent, 0, cols - 1), INT16_MIN);
    EXPECT_EQ(app.close(), 0);
}

}  // namespace
}  // namespace eis_test
