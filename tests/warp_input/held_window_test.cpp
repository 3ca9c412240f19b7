// Every command a running channel sends reads inside its own input window,
// also while a margin alarm holds the window back.
//
// What the engine reads follows from the command alone, with the header's
// formulas: for vertical grid point (x, y) on the output, the source row
// within the window is ys = (y + dv/16) * input_height / output_height; the
// horizontal table, interpolated between its rows at that ys, gives the
// source column xs = x * input_width / output_width + dh/16.  Both must lie
// in the window, to within 2 pixels (table units, row interpolation).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "eis.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace eis_test {
namespace {

constexpr int kSamplesPerFrame = 33;  // 1 kHz gyro, 30 fps
constexpr int kFramesPerShake = 150;  // 5 s
constexpr double kCountsPerDps = 16.4;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTolerancePx = 2.0;

int spacing_of(unsigned code) { return 8 << code; }

// Source row within the window of vertical grid point (r, c).
double source_row(const RecordedSync &s, int r, int c) {
    const eis_warp_cmd_t &cmd = s.cmd;
    const double y = r * spacing_of(cmd.ver_spacing_codes >> 4);
    const double dv = s.ver_table[r * cmd.ver_cols + c] / 16.0;
    return (y + dv) * cmd.input_height / cmd.output_height;
}

// Source column within the window at output column x (a column of the
// horizontal grid) and source row ys, linear between the horizontal rows and
// held at the first and last.
double source_column(const RecordedSync &s, int hc, double ys) {
    const eis_warp_cmd_t &cmd = s.cmd;
    const double x = hc * spacing_of(cmd.hor_spacing_codes & 0x0Fu);
    const auto dh = [&](int row) { return s.hor_table[row * cmd.hor_cols + hc] / 16.0; };
    double d;
    if (cmd.hor_rows < 2) {
        d = dh(0);
    } else {
        const double step = static_cast<double>(cmd.input_height) / (cmd.hor_rows - 1);
        const double pos = std::clamp(ys / step, 0.0, static_cast<double>(cmd.hor_rows - 1));
        const int i = std::min(static_cast<int>(pos), cmd.hor_rows - 2);
        d = dh(i) + (dh(i + 1) - dh(i)) * (pos - i);
    }
    return x * cmd.input_width / cmd.output_width + d;
}

// How far the reads of one command reach outside its window (0 inside), over
// the vertical grid points that lie on the output.
double worst_overreach(const RecordedSync &s) {
    const eis_warp_cmd_t &cmd = s.cmd;
    const int ver_col_spacing = spacing_of(cmd.ver_spacing_codes & 0x0Fu);
    const int ver_row_spacing = spacing_of(cmd.ver_spacing_codes >> 4);
    const int hor_col_spacing = spacing_of(cmd.hor_spacing_codes & 0x0Fu);
    double worst = 0.0;
    const auto outside = [](double v, double size) {
        return v < 0.0 ? -v : (v > size ? v - size : 0.0);
    };
    for (int r = 0; r < cmd.ver_rows && r * ver_row_spacing <= static_cast<int>(cmd.output_height);
         ++r) {
        for (int c = 0;
             c < cmd.ver_cols && c * ver_col_spacing <= static_cast<int>(cmd.output_width); ++c) {
            const double ys = source_row(s, r, c);
            worst = std::max(worst, outside(ys, cmd.input_height));
            if (cmd.hor_enable == 0) continue;
            // Vertical columns are whole multiples of the horizontal spacing.
            const int hc = c * ver_col_spacing / hor_col_spacing;
            if (hc >= cmd.hor_cols) continue;
            worst = std::max(worst, outside(source_column(s, hc, ys), cmd.input_width));
        }
    }
    return worst;
}

// A shake of about 3 degrees on every axis, at unrelated frequencies, so the
// window keeps running into the border of the crop in every direction; then
// a stronger one, which the action filter with its margins cannot hold
// inside the crop either.
struct Axis {
    double amplitude_deg, hz, phase;
};
struct Shake {
    Axis roll, pitch, yaw;
};
const Shake kShakes[] = {
    {{1.5, 1.1, 0.3}, {3.0, 2.5, 0.0}, {3.0, 1.7, 1.1}},
    {{6.0, 0.9, 0.3}, {4.0, 2.5, 0.0}, {6.0, 2.1, 1.1}},
};

std::vector<ScriptedFrame> shake_frames() {
    const auto rate = [](const Axis &a, double t) {
        const double w = 2.0 * kPi * a.hz;
        const double dps = a.amplitude_deg * w * std::cos(w * t + a.phase);
        return static_cast<int16_t>(std::lround(dps * kCountsPerDps));
    };
    std::vector<ScriptedFrame> frames;
    for (const Shake &shake : kShakes) {
        for (int n = 0; n < kFramesPerShake; ++n) {
            const int k = static_cast<int>(frames.size());
            ScriptedFrame f = make_frame(static_cast<uint32_t>(1000 + 33 * k), kSamplesPerFrame, 0,
                                         0, 0, 1.0f, static_cast<uint32_t>(kSamplesPerFrame * k));
            for (int i = 0; i < kSamplesPerFrame; ++i) {
                const double t = (kSamplesPerFrame * k + i) * 1e-3;
                eis_gyro_sample_t &s = f.stats.samples[i];
                s.gyro_x = rate(shake.roll, t);
                s.gyro_y = rate(shake.pitch, t);
                s.gyro_z = rate(shake.yaw, t);
            }
            frames.push_back(f);
        }
    }
    return frames;
}

uint64_t counter_in_dump(const std::string &dump, const std::string &label) {
    const size_t at = dump.find(label + " = ");
    if (at == std::string::npos) return 0;
    return std::stoull(dump.substr(at + label.size() + 3));
}

struct Case {
    const char *name;
    uint32_t filter;
    bool ldc;
    int32_t output_width, output_height;
    uint8_t calc_mode;
};

std::string case_name(const ::testing::TestParamInfo<Case> &info) { return info.param.name; }

class HeldBackWindow : public ::testing::TestWithParam<Case> {};

TEST_P(HeldBackWindow, EveryCommandReadsInsideItsWindow) {
    const Case &c = GetParam();
    FakeApp app(0);
    eis_setup_t &s = app.setup();
    s.modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, c.filter);
    s.output = {c.output_width, c.output_height};
    s.warp_calc_mode = c.calc_mode;
    if (c.ldc) s.flags |= EIS_FLAG_LDC_ENABLE;

    const std::vector<ScriptedFrame> frames = shake_frames();
    const std::vector<RecordedSync> sent = app.run_frames(frames);
    ASSERT_EQ(sent.size(), frames.size()) << log_capture::dump();
    // The shake must reach the border, or nothing was shown.
    ASSERT_GT(counter_in_dump(app.dump(EIS_MODULE_COUNTERS), "Margin alarms"), 10u);

    double worst = 0.0;
    size_t worst_frame = 0;
    for (size_t k = 0; k < sent.size(); ++k) {
        const double reach = worst_overreach(sent[k]);
        if (reach > worst) {
            worst = reach;
            worst_frame = k;
        }
    }
    EXPECT_LE(worst, kTolerancePx)
        << "frame " << worst_frame << ": window " << sent[worst_frame].cmd.input_width << "x"
        << sent[worst_frame].cmd.input_height << " at " << sent[worst_frame].cmd.input_x << ", "
        << sent[worst_frame].cmd.input_y;
}

INSTANTIATE_TEST_SUITE_P(
    Runs, HeldBackWindow,
    ::testing::Values(
        Case{"action_ldc_off_wide_worker", EIS_FILTER_ACTION, false, 1920, 1080, 1},
        Case{"action_ldc_on_wide_worker", EIS_FILTER_ACTION, true, 1920, 1080, 1},
        Case{"action_ldc_off_narrow_worker", EIS_FILTER_ACTION, false, 480, 272, 1},
        Case{"action_ldc_on_narrow_threads", EIS_FILTER_ACTION, true, 480, 272, 0},
        Case{"action_ldc_off_wide_threads", EIS_FILTER_ACTION, false, 1920, 1080, 0},
        Case{"stationary_ldc_off_wide_worker", EIS_FILTER_STATIONARY, false, 1920, 1080, 1},
        Case{"stationary_ldc_on_wide_threads", EIS_FILTER_STATIONARY, true, 1920, 1080, 0},
        Case{"stationary_ldc_off_narrow_threads", EIS_FILTER_STATIONARY, false, 480, 272, 0},
        Case{"stationary_ldc_on_narrow_worker", EIS_FILTER_STATIONARY, true, 480, 272, 1}),
    case_name);

}  // namespace
}  // namespace eis_test
