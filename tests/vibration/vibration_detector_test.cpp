// The vibration detector and the gravity-axis check, driven step by step.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/log_capture.h"
#include "support/setup_builder.h"
#include "vibration/gravity_axis.h"
#include "vibration/vibration.h"

namespace {

using eis::vib_state_t;
using eis_test::Level;
namespace log_capture = eis_test::log_capture;

constexpr int kPitch = 0;
constexpr int kYaw = 1;
constexpr int32_t kRate = 1000;  // Hz

// Detector as set up with sensitivity 0.01 rad/s and 8 sign changes.
vib_state_t fresh_state(uint32_t last_crossing = 0, uint32_t confidence = 8) {
    vib_state_t s;
    std::memset(&s, 0, sizeof s);
    s.control = eis::VIB_DETECT_ENABLE | (confidence << eis::VIB_CONFIDENCE_SHIFT);
    s.vibration_sensitivity = 0.01f;
    for (auto &c : s.last_crossing) c = last_crossing;
    return s;
}

// A sine rate of amplitude 1 rad/s whose sign changes fall exactly on
// multiples of the half period (the half-sample phase keeps every sample
// outside the dead band).
double sine_rate(double hz, uint32_t n) {
    return std::sin(2.0 * M_PI * hz * (static_cast<double>(n) + 0.5) / kRate);
}

class VibrationDetector : public ::testing::Test {
protected:
    void SetUp() override { log_capture::clear(); }
};

// Counter bases: an ordinary one and one where the span wraps the 32-bit
// sample counter.
class FiveHertz : public VibrationDetector, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(FiveHertz, NinthSignChangeIsAcceptedAsFiveHertz) {
    const uint32_t base = GetParam();
    vib_state_t s = fresh_state(base);
    for (uint32_t n = 0; n < 900; ++n)
        eis::get_dir_vib_freq(kPitch, s, kRate, base + n, sine_rate(5.0, n));
    // Eight sign changes (at 100 .. 800) are not enough.
    EXPECT_EQ(s.crossing_count[kPitch], 8u);
    EXPECT_EQ(s.vib_freq[kPitch], 0.0f);

    eis::get_dir_vib_freq(kPitch, s, kRate, base + 900, sine_rate(5.0, 900));
    EXPECT_EQ(s.vib_freq[kPitch], 5.0f);
    EXPECT_EQ(s.crossing_count[kPitch], 0u);
    EXPECT_EQ(s.last_crossing[kPitch], base + 900);
    EXPECT_EQ(s.vib_sign[kPitch], -1);
    EXPECT_EQ(log_capture::count(Level::debug, "get_dir_vib_freq",
                                 "****** pitch frequency: 5.000000********** \n"),
              1u)
        << log_capture::dump();
    // The other axes saw nothing.
    EXPECT_EQ(s.vib_freq[kYaw], 0.0f);
    EXPECT_EQ(s.crossing_count[kYaw], 0u);
}

INSTANTIATE_TEST_SUITE_P(CounterBase, FiveHertz, ::testing::Values(1000u, 0xFFFFFE00u));

TEST_F(VibrationDetector, ThirtyHertzIsRefusedUntilTheSpanExceeds225Samples) {
    vib_state_t s = fresh_state(0);
    int changes = 0;
    uint32_t accepted_at = 0;
    for (uint32_t n = 0; n < 400 && accepted_at == 0; ++n) {
        const int8_t before = s.vib_sign[kPitch];
        eis::get_dir_vib_freq(kPitch, s, kRate, n, sine_rate(30.0, n));
        if (before * s.vib_sign[kPitch] >= 0) continue;
        ++changes;
        if (s.vib_freq[kPitch] != 0.0f) {
            accepted_at = n;
            break;
        }
        // Every refused estimate is taken back: the count never passes 8.
        EXPECT_EQ(s.crossing_count[kPitch], changes < 9 ? static_cast<uint32_t>(changes) : 8u)
            << "sign change at sample " << n;
        EXPECT_EQ(s.last_crossing[kPitch], 0u);
        if (changes >= 9) {
            EXPECT_LE(n, 225u) << "an estimate below 20 Hz was refused";
        }
    }
    ASSERT_GT(accepted_at, 225u);
    EXPECT_GT(changes, 9);
    EXPECT_FLOAT_EQ(s.vib_freq[kPitch], 500.0f * 9.0f / static_cast<float>(accepted_at));
    EXPECT_LT(s.vib_freq[kPitch], 20.0f);
    EXPECT_EQ(s.crossing_count[kPitch], 0u);
    EXPECT_EQ(s.last_crossing[kPitch], accepted_at);
}

TEST_F(VibrationDetector, ZeroSpanIsRefused) {
    // A repeating counter: the estimate is infinite and must not be taken.
    vib_state_t s = fresh_state(77, 1);
    eis::get_dir_vib_freq(kPitch, s, kRate, 77, 1.0);
    eis::get_dir_vib_freq(kPitch, s, kRate, 77, -1.0);
    eis::get_dir_vib_freq(kPitch, s, kRate, 77, 1.0);
    EXPECT_EQ(s.vib_freq[kPitch], 0.0f);
    EXPECT_EQ(s.crossing_count[kPitch], 1u);
    EXPECT_EQ(s.last_crossing[kPitch], 77u);
}

TEST_F(VibrationDetector, DeadBandEdges) {
    struct Case {
        double rate;
        int8_t sign;     // from a previous sign of 0
        uint32_t quiet;  // quiet samples counted
    };
    const Case cases[] = {
        {0.0, 0, 1},       {0.01, 0, 1},       // exactly the sensitivity: inside
        {-0.01, 0, 1},     {0.0100005, 0, 1},  // within the tolerance: still inside
        {0.0100015, 1, 0}, {-0.0100015, -1, 0},
        {1e9, 1, 0},       {std::nan(""), 0, 1},  // not a number never leaves the band
    };
    for (const Case &c : cases) {
        vib_state_t s = fresh_state();
        eis::get_dir_vib_freq(kPitch, s, kRate, 1, c.rate);
        EXPECT_EQ(s.vib_sign[kPitch], c.sign) << "rate " << c.rate;
        EXPECT_EQ(s.quiet_count[kPitch], c.quiet) << "rate " << c.rate;
    }
}

TEST_F(VibrationDetector, SamplesInTheDeadBandDoNotHideASignChange) {
    vib_state_t s = fresh_state();
    eis::get_dir_vib_freq(kPitch, s, kRate, 1, 0.5);
    for (uint32_t n = 2; n < 6; ++n) eis::get_dir_vib_freq(kPitch, s, kRate, n, 0.0);
    EXPECT_EQ(s.vib_sign[kPitch], 1);
    EXPECT_EQ(s.crossing_count[kPitch], 0u);
    eis::get_dir_vib_freq(kPitch, s, kRate, 6, -0.5);
    EXPECT_EQ(s.crossing_count[kPitch], 1u);
    EXPECT_EQ(s.vib_sign[kPitch], -1);
    // The sign change ends the quiet stretch.
    EXPECT_EQ(s.quiet_count[kPitch], 0u);
}

// Only a sign change ends a quiet stretch: a sample that leaves the band on
// the side it entered from is no evidence of vibration (a still camera with a
// small rate offset pokes out of the band like that).
TEST_F(VibrationDetector, QuietStretchesAddUpUntilASignChange) {
    for (const double poke : {-0.5, 0.5}) {
        SCOPED_TRACE(poke);
        vib_state_t s = fresh_state();
        s.vib_freq[kPitch] = 3.0f;
        uint32_t n = 0;
        eis::get_dir_vib_freq(kPitch, s, kRate, n++, 0.5);
        for (int i = 0; i < 300; ++i) eis::get_dir_vib_freq(kPitch, s, kRate, n++, 0.0);
        eis::get_dir_vib_freq(kPitch, s, kRate, n++, poke);
        for (int i = 0; i < 300; ++i) eis::get_dir_vib_freq(kPitch, s, kRate, n++, 0.0);
        EXPECT_EQ(s.vib_freq[kPitch], poke < 0 ? 3.0f : 0.0f);
        EXPECT_EQ(s.quiet_count[kPitch], poke < 0 ? 300u : 600u - 513u);
    }
}

TEST_F(VibrationDetector, MoreThan512QuietSamplesReportZero) {
    vib_state_t s = fresh_state();
    s.vib_freq[kYaw] = 3.0f;
    for (uint32_t n = 0; n < 512; ++n) eis::get_dir_vib_freq(kYaw, s, kRate, n, 0.0);
    EXPECT_EQ(s.vib_freq[kYaw], 3.0f);
    EXPECT_EQ(s.quiet_count[kYaw], 512u);
    EXPECT_TRUE(log_capture::find(Level::debug, "get_dir_vib_freq").empty());

    eis::get_dir_vib_freq(kYaw, s, kRate, 512, 0.0);
    EXPECT_EQ(s.vib_freq[kYaw], 0.0f);
    EXPECT_EQ(s.quiet_count[kYaw], 0u);
    EXPECT_EQ(log_capture::texts_of("get_dir_vib_freq"),
              std::vector<std::string>{"****** yaw frequency: zero ********** \n"});

    // The quiet count restarts: the next report needs another 513.
    for (uint32_t n = 0; n < 512; ++n) eis::get_dir_vib_freq(kYaw, s, kRate, 1000 + n, 0.0);
    EXPECT_EQ(log_capture::texts_of("get_dir_vib_freq").size(), 1u);
}

TEST_F(VibrationDetector, UpdateMapsGyroAxesAndRemovesOffsets) {
    // With 16.4 counts per deg/s the 0.01 rad/s dead band lies between 9 and
    // 10 counts away from the offset.
    eis::gyro_ref_t ref{};
    ref.gyro_lsb = 16.4f;
    ref.gyro_sample_rate = kRate;
    ref.gyro_shift.gyro_x = -40;
    ref.gyro_shift.gyro_y = 50;
    ref.gyro_shift.gyro_z = 300;
    vib_state_t s = fresh_state();

    eis_gyro_sample_t sample{};
    sample.counter = 5;
    sample.gyro_y = 50 + 10;   // pitch: just outside, positive
    sample.gyro_z = 300 - 10;  // yaw: just outside, negative
    sample.gyro_x = -40 + 9;   // rotate: just inside
    eis::update_vib_freq(sample, ref, s);
    EXPECT_EQ(s.vib_sign[0], 1);
    EXPECT_EQ(s.vib_sign[1], -1);
    EXPECT_EQ(s.vib_sign[2], 0);
    EXPECT_EQ(s.quiet_count[0], 0u);
    EXPECT_EQ(s.quiet_count[1], 0u);
    EXPECT_EQ(s.quiet_count[2], 1u);
}

TEST_F(VibrationDetector, InitChoosesSensitivityAndConfidence) {
    struct Case {
        float sensitivity;
        uint32_t control;
        float want_sensitivity;
        uint32_t want_confidence;
        bool want_enabled;
        const char *message;
    };
    const Case cases[] = {
        {0.005f, 0, 0.01f, 8, false, "vibration sensitivity 0.010000, confidence_interval: 8\n"},
        {0.01f, EIS_VIB_DETECT_ENABLE, 0.01f, 8, true,
         "vibration sensitivity 0.010000, confidence_interval: 8\n"},
        {0.0100005f, 0, 0.01f, 8, false,
         "vibration sensitivity 0.010000, confidence_interval: 8\n"},
        {0.05f, EIS_VIB_DETECT_ENABLE | (3u << 24) | 0x00FFFF00u, 0.05f, 3, true,
         "vibration sensitivity 0.050000, confidence_interval: 3\n"},
        {0.02f, 255u << 24, 0.02f, 255, false,
         "vibration sensitivity 0.020000, confidence_interval: 255\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message);
        log_capture::clear();
        static eis::eis_context_t ctx;
        std::memset(&ctx, 0, sizeof ctx);
        eis_setup_t setup = eis_test::default_setup(0);
        setup.vibration_sensitivity = c.sensitivity;
        setup.vibration_control = c.control;
        setup.gyro_shift.counter = 123456;
        setup.gyro_shift.gyro_y = -7;
        eis::init_eis_vibrate(ctx, setup);

        EXPECT_EQ(ctx.vib_state.vibration_sensitivity, c.want_sensitivity);
        EXPECT_EQ(eis::vib_confidence_interval(ctx.vib_state), c.want_confidence);
        EXPECT_EQ(eis::vib_detect_enabled(ctx.vib_state), c.want_enabled);
        for (int a = 0; a < 3; ++a) {
            EXPECT_EQ(ctx.vib_state.last_crossing[a], 123456u);
            EXPECT_EQ(ctx.vib_state.vib_sign[a], 0);
            EXPECT_EQ(ctx.vib_state.vib_freq[a], 0.0f);
        }
        EXPECT_EQ(ctx.gyro_ref.gyro_lsb, 16.4f);
        EXPECT_EQ(ctx.gyro_ref.accel_lsb, 8192.0f);
        EXPECT_EQ(ctx.gyro_ref.gyro_sample_rate, 1000u);
        EXPECT_EQ(std::memcmp(&ctx.gyro_ref.gyro_shift, &setup.gyro_shift, sizeof setup.gyro_shift),
                  0);
        EXPECT_EQ(log_capture::texts_of("init_eis_vibrate"), std::vector<std::string>{c.message});
        EXPECT_EQ(log_capture::find(Level::debug, "init_eis_vibrate").size(), 1u);
    }
}

TEST(GravityAxis, ReportsAndChecksTheAxis) {
    struct Case {
        int32_t axis;
        int result;
    };
    for (const Case c : {Case{0, 0}, Case{1, 0}, Case{2, 0}, Case{3, -1}, Case{-1, -1}}) {
        log_capture::clear();
        eis_setup_t setup = eis_test::default_setup(0);
        setup.gravity_axis = c.axis;
        EXPECT_EQ(eis::filter_setup(&setup), c.result) << "axis " << c.axis;
        const std::string axis = std::to_string(c.axis);
        std::vector<std::string> want{"Gravity Axis = " + axis + "\n"};
        if (c.result != 0) want.push_back("Invalid gravity axis " + axis + "\n");
        EXPECT_EQ(log_capture::texts_of("filter_setup"), want);
        EXPECT_EQ(log_capture::find(Level::debug, "filter_setup").size(), 1u);
        EXPECT_EQ(log_capture::find(Level::error, "filter_setup").size(), c.result != 0 ? 1u : 0u);
    }
}

}  // namespace
