// Outputs of 496 pixels or less have horizontal columns at half the vertical
// spacing.  The input window must still cover every column the horizontal
// table reads, as on wider outputs.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>

#include "eis.h"
#include "support/fake_app.h"

namespace eis_test {
namespace {

constexpr int kFrames = 20;
constexpr int kSamplesPerFrame = 33;  // 1 kHz gyro, 30 fps

struct output_case {
    const char *name;
    int32_t width;
    int32_t height;
};

void PrintTo(const output_case &c, std::ostream *os) { *os << c.name; }

class InputWindowCoversTable : public ::testing::TestWithParam<output_case> {};

// Column of horizontal entry c inside the input window: the entry is the
// source column minus that of a plain scaling of the window onto the output.
double column_in_window(const eis_warp_cmd_t &cmd, int16_t entry, int c) {
    const int spacing = 8 << (cmd.hor_spacing_codes & 0x0F);
    return entry / 16.0 + static_cast<double>(cmd.input_width) * c * spacing / cmd.output_width;
}

TEST_P(InputWindowCoversTable, EveryHorizontalEntryReadsInsideTheWindow) {
    const output_case &tc = GetParam();
    FakeApp app(0);
    app.setup().output = {tc.width, tc.height};
    ASSERT_EQ(app.do_setup(), 0);
    ASSERT_EQ(app.enable(1), 0);
    ASSERT_EQ(app.open(), 0);
    for (int k = 0; k < kFrames; ++k) {
        const double t = static_cast<double>(k);
        app.push(make_frame(static_cast<uint32_t>(1000 + 33 * k), kSamplesPerFrame,
                            static_cast<int16_t>(std::lround(30.0 * std::sin(0.7 * t))),
                            static_cast<int16_t>(std::lround(60.0 * std::sin(0.4 * t))),
                            static_cast<int16_t>(std::lround(40.0 * std::cos(0.3 * t))), 1.0f,
                            static_cast<uint32_t>(kSamplesPerFrame * k)));
    }
    ASSERT_TRUE(app.wait_processed(kFrames));
    ASSERT_EQ(app.close(), 0);

    const auto syncs = app.syncs();
    ASSERT_GE(syncs.size(), static_cast<size_t>(kFrames / 2));
    for (size_t i = 0; i < syncs.size(); ++i) {
        SCOPED_TRACE(i);
        const eis_warp_cmd_t &cmd = syncs[i].cmd;
        ASSERT_EQ(cmd.hor_enable, 1);
        double lowest = 1e9;
        double highest = -1e9;
        for (int r = 0; r < cmd.hor_rows; ++r) {
            for (int c = 0; c < cmd.hor_cols; ++c) {
                const double x = column_in_window(cmd, syncs[i].hor_table[r * cmd.hor_cols + c], c);
                lowest = std::min(lowest, x);
                highest = std::max(highest, x);
            }
        }
        // One pixel for the truncation of the entries and the window's
        // alignment steps.
        EXPECT_GE(lowest, -1.0);
        EXPECT_LE(highest, cmd.input_width + 1.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Outputs, InputWindowCoversTable,
                         ::testing::Values(output_case{"Narrow480x272", 480, 272},
                                           output_case{"Wide640x360", 640, 360}),
                         [](const auto &test) { return std::string(test.param.name); });

}  // namespace
}  // namespace eis_test
