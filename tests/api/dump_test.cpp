// The context dump: exact text of each section for a never-set-up and a
// set-up channel, the section bits, the argument checks, and a dump beside a
// running worker.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "eis.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace {

using eis_test::FakeApp;
using eis_test::Level;
using eis_test::make_frame;
namespace logs = eis_test::log_capture;

// No test of this program sets up channel 3.
constexpr uint32_t kNeverSetUp = 3;

struct Dump {
    int result;
    std::string text;
};

Dump dump(uint32_t channel, uint32_t map) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *f = open_memstream(&buf, &len);
    Dump d;
    d.result = eis_dump_context(channel, f, map);
    std::fclose(f);
    d.text.assign(buf, len);
    std::free(buf);
    return d;
}

std::string header(uint32_t channel) {
    return "================== Channel " + std::to_string(channel) + " ================== \n";
}

struct Sections {
    std::string vin, timing, lens, filter;
    std::string select(uint32_t channel, uint32_t map) const {
        std::string out = header(channel);
        if (map & EIS_MODULE_VIN) out += vin;
        if (map & EIS_MODULE_TIMING) out += timing;
        if (map & EIS_MODULE_LENS) out += lens;
        if (map & EIS_MODULE_FILTER) out += filter;
        return out + "\n";
    }
};

TEST(ContextDump, NeverSetUpChannelDumpsZeros) {
    const Sections zero = {
        "       VIN Resolution = 0x0\n"
        "          Sensor type = Rolling shutter in linear mode.\n",
        "               Vblank = 0.000000 ms\n"
        "              Shutter = 0.000000 ms\n"
        "            Line time = 0.000000 ms\n",
        "                  EFL = 0.000000 um\n"
        "           LDC Enable = Disable\n"
        "             LUT mode = Disable\n"
        "       Optical center = 0.000000x0.000000\n",
        "          Filter mode = Action mode.\n"
        "   Filter scale P/Y/R = 0/0/0\n",
    };
    const Dump d = dump(kNeverSetUp, EIS_MODULE_ALL);
    EXPECT_EQ(d.result, EIS_OK);
    EXPECT_EQ(d.text, zero.select(kNeverSetUp, EIS_MODULE_ALL));
}

float g_radius[61];
double g_lut_memory[1024];

// A set-up channel with every printed value away from its default, and the
// two zero filter scales replaced by their defaults.
TEST(ContextDump, SetUpChannelSections) {
    for (int i = 0; i < 61; ++i) g_radius[i] = 10.0f * static_cast<float>(i);
    FakeApp app(1);
    eis_setup_t &s = app.setup();
    s.premain = {1920, 1072};
    s.vin_vblank = 2.0;
    s.modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_DOL_HDR, EIS_FILTER_STATIONARY);
    s.flags |= EIS_FLAG_LDC_ENABLE;
    s.lens_focal_length = 3500;
    s.opt_center = {1000.0f, 500.0f};
    s.pitch_filter_scale = 0;
    s.yaw_filter_scale = 0;
    s.rotate_filter_scale = 200;
    s.lut_mode = EIS_LUT_MODE_ON;
    s.lut_mem_addr = g_lut_memory;
    s.lut_mem_size = sizeof g_lut_memory;
    s.lut_radius.table = g_radius;
    s.lut_radius.total = 61;
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();

    // 30 fps, 2 ms blanking over 1080 sensor lines: (33.333333 - 2) / 1080.
    const Sections set_up = {
        "       VIN Resolution = 1920x1072\n"
        "          Sensor type = Rolling shutter in DOL-HDR mode.\n",
        "               Vblank = 2.000000 ms\n"
        "              Shutter = 0.000000 ms\n"
        "            Line time = 0.029012 ms\n",
        "                  EFL = 3500.000000 um\n"
        "           LDC Enable = Enable\n"
        "             LUT mode = Enable\n"
        "       Optical center = 1000.000000x500.000000\n",
        "          Filter mode = Stationary mode.\n"
        "   Filter scale P/Y/R = 128/64/200\n",
    };
    // Each bit alone, pairs out of order, unknown bits alone and mixed in
    // (every bit but the counter section's, which has its own tests).
    for (uint32_t map : {0x1u, 0x2u, 0x4u, 0x8u, 0x9u, 0x6u, 0xFu, 0x10u, ~EIS_MODULE_COUNTERS}) {
        SCOPED_TRACE(map);
        const Dump d = dump(1, map);
        EXPECT_EQ(d.result, EIS_OK);
        EXPECT_EQ(d.text, set_up.select(1, map));
    }
}

TEST(ContextDump, ModeTexts) {
    struct Case {
        uint8_t modes;
        const char *sensor;
        const char *filter;
    };
    const std::vector<Case> cases = {
        {EIS_MODES(0, 0), "Rolling shutter in linear mode.", "Action mode."},
        {EIS_MODES(1, 2), "Global shutter in linear mode.", "Customized mode."},
        {EIS_MODES(7, 31), "Unknown sensor mode.", "Unknown filter mode."},
    };
    auto stub = [](double *, const eis_gyro_sample_t *) {};
    FakeApp app(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sensor);
        eis_setup_t &s = app.setup();
        s.modes = c.modes;
        s.func_pitch_filter = s.func_yaw_filter = s.func_rotate_filter = stub;
        ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
        const Dump d = dump(2, EIS_MODULE_VIN | EIS_MODULE_FILTER);
        EXPECT_NE(d.text.find(std::string("          Sensor type = ") + c.sensor + "\n"),
                  std::string::npos)
            << d.text;
        EXPECT_NE(d.text.find(std::string("          Filter mode = ") + c.filter + "\n"),
                  std::string::npos)
            << d.text;
    }
}

// exposure_centre adds one line at the end of the timing section; without
// it the section is the one above.
TEST(ContextDump, ExposureCentreLineOnlyWhenSet) {
    FakeApp app(2);
    app.setup().flags |= EIS_FLAG_EXPOSURE_CENTRE;
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    const Dump d = dump(2, EIS_MODULE_TIMING | EIS_MODULE_LENS);
    EXPECT_NE(d.text.find(" ms\n"
                          "      Exposure centre = Enable\n"
                          "                  EFL = "),
              std::string::npos)
        << d.text;
    app.setup().flags &= static_cast<uint16_t>(~EIS_FLAG_EXPOSURE_CENTRE);
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    EXPECT_EQ(dump(2, EIS_MODULE_ALL).text.find("Exposure centre"), std::string::npos);
}

// The exact geometry adds one line at the end of the lens section, only when
// set.
TEST(ContextDump, ExactGeometryLineOnlyWhenSet) {
    FakeApp app(2);
    app.setup().flags |= EIS_FLAG_EXACT_GEOMETRY;
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    const Dump d = dump(2, EIS_MODULE_LENS);
    EXPECT_NE(d.text.find("       Optical center = "), std::string::npos) << d.text;
    EXPECT_NE(d.text.find("\n       Exact geometry = Enable\n"), std::string::npos) << d.text;
    EXPECT_GT(d.text.find("Exact geometry"), d.text.find("Optical center")) << d.text;
    app.setup().flags &= static_cast<uint16_t>(~EIS_FLAG_EXACT_GEOMETRY);
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    EXPECT_EQ(dump(2, EIS_MODULE_ALL).text.find("Exact geometry"), std::string::npos);
}

// The smoothing filter adds one line at the end of the filter section, with
// its corner (0 in the record stands for 0.20 Hz); customized mode keeps its
// callbacks, so the flag shows nothing there.
TEST(ContextDump, SmoothFilterLineOnlyWhenInUse) {
    FakeApp app(2);
    eis_setup_t &s = app.setup();
    s.flags |= EIS_FLAG_SMOOTH_FILTER;
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    const std::string scales = "   Filter scale P/Y/R = 128/64/128\n";
    EXPECT_NE(dump(2, EIS_MODULE_FILTER | EIS_MODULE_COUNTERS)
                  .text.find(scales + "        Smooth filter = Enable, corner 0.20 Hz\n"
                                      "     Frames delivered = "),
              std::string::npos);
    s.smooth_corner_chz = 42;
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    EXPECT_NE(dump(2, EIS_MODULE_FILTER).text.find("Smooth filter = Enable, corner 0.42 Hz\n"),
              std::string::npos);

    auto stub = [](double *, const eis_gyro_sample_t *) {};
    s.modes = EIS_MODES(0, EIS_FILTER_CUSTOMIZED);
    s.func_pitch_filter = s.func_yaw_filter = s.func_rotate_filter = stub;
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    EXPECT_EQ(dump(2, EIS_MODULE_ALL).text.find("Smooth filter"), std::string::npos);
    s.modes = EIS_MODES(0, EIS_FILTER_ACTION);
    s.flags &= static_cast<uint16_t>(~EIS_FLAG_SMOOTH_FILTER);
    ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    EXPECT_EQ(dump(2, EIS_MODULE_ALL).text.find("Smooth filter"), std::string::npos);
}

// gyro_sample_offset adds one line at the very end of the timing section,
// after the exposure-centre line; an offset of 0 leaves the section as it was.
TEST(ContextDump, SampleOffsetLineOnlyWhenNotZero) {
    const struct {
        int8_t offset;
        uint16_t flags;
        const char *tail;  // end of the timing section, up to the lens section
    } cases[] = {
        {-3, 0, " ms\n   Gyro sample offset = -3 samples\n                  EFL = "},
        {127, EIS_FLAG_EXPOSURE_CENTRE,
         " ms\n      Exposure centre = Enable\n   Gyro sample offset = 127 samples\n"
         "                  EFL = "},
        {0, 0, " ms\n                  EFL = "},
    };
    FakeApp app(2);
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.offset));
        app.setup().gyro_sample_offset = c.offset;
        app.setup().flags = c.flags;
        ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
        const Dump d = dump(2, EIS_MODULE_TIMING | EIS_MODULE_LENS);
        EXPECT_NE(d.text.find(c.tail), std::string::npos) << d.text;
        // Only the timing section carries it.
        EXPECT_EQ(dump(2, EIS_MODULE_VIN | EIS_MODULE_LENS | EIS_MODULE_FILTER)
                      .text.find("Gyro sample offset"),
                  std::string::npos);
    }
}

TEST(ContextDump, Arguments) {
    logs::clear();
    EXPECT_EQ(eis_dump_context(0, nullptr, 0), EIS_ERR_STATE);
    EXPECT_EQ(eis_dump_context(0, nullptr, EIS_MODULE_ALL), EIS_ERR_STATE);
    EXPECT_EQ(
        logs::count(Level::error, "eis_dump_context", "Please specify the file descriptor.\n"), 2u);

    logs::clear();
    const Dump empty = dump(0, 0);
    EXPECT_EQ(empty.result, EIS_OK);
    EXPECT_EQ(empty.text, "");
    EXPECT_EQ(logs::texts_of("eis_dump_context"),
              std::vector<std::string>{"Please specify the EIS module id map from EIS_MODULE.\n"});

    logs::clear();
    const Dump out_of_range = dump(4, EIS_MODULE_ALL);
    EXPECT_EQ(out_of_range.result, EIS_ERR_ARG);
    EXPECT_EQ(out_of_range.text, "");
    EXPECT_EQ(logs::find(Level::error, "eis_dump_context").size(), 1u);
}

// The timing and lens sections show the latest frame's values, read while
// the worker keeps replacing them.
TEST(ContextDump, ShowsTheLatestFrameWhileRunning) {
    FakeApp app(0);
    ASSERT_EQ(app.do_setup(), EIS_OK);
    ASSERT_EQ(app.open(), EIS_OK);
    constexpr int kFrames = 40;
    for (int i = 0; i < kFrames; ++i) {
        const bool last = i + 1 == kFrames;
        eis_test::ScriptedFrame f = make_frame(1000 + 33u * static_cast<uint32_t>(i), 33, 0, 0, 0,
                                               last ? 2.5f : 1.0f + 0.01f * static_cast<float>(i));
        // Every frame also reports focal length and timing.
        f.info.info_flags = EIS_INFO_EFL_UPDATE | EIS_INFO_TIMING_UPDATE;
        f.info.efl = last ? 4000u : 3000u + static_cast<uint32_t>(i);
        f.info.frame_rate = 30000;
        f.info.vblank = last ? 3.0 : 1.0;
        app.push(f);
    }
    // Dumps race the worker on purpose: every value is read atomically.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (app.delivered_count() < kFrames && std::chrono::steady_clock::now() < deadline)
        EXPECT_EQ(dump(0, EIS_MODULE_ALL).result, EIS_OK);
    ASSERT_TRUE(app.wait_processed(kFrames));
    const Dump d = dump(0, EIS_MODULE_TIMING | EIS_MODULE_LENS);
    EXPECT_NE(d.text.find("               Vblank = 3.000000 ms\n"
                          "              Shutter = 2.500000 ms\n"),
              std::string::npos)
        << d.text;
    EXPECT_NE(d.text.find("                  EFL = 4000.000000 um\n"), std::string::npos) << d.text;
    EXPECT_EQ(app.close(), EIS_OK);
}

}  // namespace
