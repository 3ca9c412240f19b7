// The tables a running channel sends belong to the window and the row layout
// of the command they go out with, at every edge of the image and through the
// margin alarm.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "eis.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace eis_test {
namespace {

constexpr int kSamplesPerFrame = 33;  // 1 kHz gyro, 30 fps

// Entry (r, c) of the horizontal table as the command lays it out.
int16_t hor_entry(const RecordedSync &s, int r, int c) { return s.hor_table[r * s.cmd.hor_cols + c]; }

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
        for (int c = 1; c < cols; ++c) ASSERT_LE(hor_entry(sent, r, c), hor_entry(sent, r, c - 1)) << c;
    }
    EXPECT_EQ(hor_entry(sent, 0, 0), INT16_MAX);
    EXPECT_EQ(hor_entry(sent, 0, cols - 1), INT16_MIN);
    EXPECT_EQ(app.close(), 0);
}

}  // namespace
}  // namespace eis_test
