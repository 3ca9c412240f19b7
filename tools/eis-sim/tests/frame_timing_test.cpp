// Frame timing of a recording: the frame-file dialects read with their
// units, malformed lines refused with their line, and the frames driving a
// closed-loop run: a dropped frame leaves the driver's batch two frames
// long, each frame's exposure reaches the library and the camera model.
#include <gtest/gtest.h>

#include <cmath>

#include "camera.h"
#include "frame_timing.h"
#include "gyro_log.h"
#include "sim_run.h"

namespace eis_sim {
namespace {

TEST(FrameTiming, ReadsTheDialectsWithTheirUnitsAndDrops) {
    struct Case {
        const char *name;
        std::string text;
        size_t frames;
        double rate;
        double exposure0_s, readout0_s;  // readout < 0: none
        size_t drops;
    };
    std::string phone, header, plain;
    for (int i = 0; i < 20; ++i) {
        if (i == 7) continue;  // one dropped frame at 60 fps
        const long long t = 123456789000LL + static_cast<long long>(std::llround(i * 1e9 / 60.0));
        phone += std::to_string(t) + " " + std::to_string(1000000 + 10000 * i) + " 100 16000000 " + std::to_string(t) +
                 " 1.0 " + std::to_string(i) + "\n";
    }
    header = "timestamp_us,exposure (ms),rs_skew_us\n";
    for (int i = 0; i < 10; ++i) header += std::to_string(1000000 + i * 33333) + ",4.5,20000\n";
    for (int i = 0; i < 10; ++i) plain += std::to_string(0.5 + i / 30.0) + " 0.002\n";
    const Case cases[] = {
        {"phone_frame_file_ns", phone, 19, 60.0, 1e-3, 16e-3, 1},
        {"header_units_per_column", header, 10, 30.0003, 4.5e-3, 20e-3, 0},
        {"two_columns_seconds", plain, 10, 30.0, 2e-3, -1.0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const FrameTimes t = parse_frame_timing(c.text, "f.txt");
        ASSERT_EQ(t.start_s.size(), c.frames);
        EXPECT_NEAR(t.frame_rate, c.rate, 0.01);
        EXPECT_NEAR(t.exposure_s[0], c.exposure0_s, 1e-12);
        if (c.readout0_s < 0.0)
            EXPECT_TRUE(t.readout_s.empty());
        else
            EXPECT_NEAR(t.readout_s.at(0), c.readout0_s, 1e-12);
        EXPECT_EQ(t.drops.size(), c.drops);
    }
    const FrameTimes p = parse_frame_timing(phone, "f.txt");
    EXPECT_NEAR(p.drops[0].at_s, 6 / 60.0, 1e-9);
    EXPECT_EQ(p.drops[0].missing, 1);
    EXPECT_EQ(describe_frame_timing(p).back(), "1 dropped frame after 0.100 s");
}

TEST(FrameTiming, RefusesAMalformedLineWithItsNumber) {
    const std::pair<const char *, const char *> cases[] = {
        {"1 2 3 4 5 6 7\n2 2 3\n", "bad.txt:2: expected 7 fields, found 3"},
        {"0 0.001\n0.03 x\n", "bad.txt:2: not a number in the exposure column: 'x'"},
        {"0 0.001\n0.03 0.001\n0.03 0.001\n", "bad.txt:3: time does not increase after line 2"},
        {"t,iso\n0,100\n1,100\n", "bad.txt:1: the header names no column for the exposure"},
        {"0 0.001 1 2\n1 0.001 1 2\n", "bad.txt:1: 4 columns without a header: name time and exposure in a header row"},
    };
    for (auto [text, message] : cases) {
        try {
            parse_frame_timing(text, "bad.txt");
            ADD_FAILURE() << "accepted: " << text;
        } catch (const LogParseError &e) {
            EXPECT_STREQ(e.what(), message);
        }
    }
}

TEST(FrameTiming, AClipTimesItsFramesByItsVideoRateAndShutter) {
    RateLog clip;
    clip.video_frames = 4;
    clip.video_frame_rate = 30000.0 / 1001.0;
    clip.frame_shutter_s = {0.001, 0.002, 0.004};  // one short of the frames
    const FrameTimes t = frame_timing_of_clip(clip, 0.008);
    ASSERT_EQ(t.start_s.size(), 4u);
    EXPECT_NEAR(t.start_s[3], 3 * 1001.0 / 30000.0, 1e-12);
    EXPECT_EQ(t.exposure_s, (std::vector<double>{0.001, 0.002, 0.004, 0.004}));
    clip.frame_shutter_s.clear();
    EXPECT_EQ(frame_timing_of_clip(clip, 0.008).exposure_s.back(), 0.008);
    clip.video_frames = 0;
    EXPECT_TRUE(frame_timing_of_clip(clip, 0.008).start_s.empty());
}

TEST(FrameTiming, DrivesTheFramesOfARunDroppedFramesIncluded) {
    // 30 fps with frame 10 missing and the exposure growing by 0.1 ms a
    // frame, stamped from 5 s on; the run starts with the first frame.
    std::string text;
    for (int i = 0; i < 45; ++i)
        if (i != 10) text += std::to_string(5.0 + i / 30.0) + " " + std::to_string(0.001 + 1e-4 * i) + "\n";
    const FrameTimes t = parse_frame_timing(text, "frames.txt");
    Scenario s;
    s.motion = "vibration";
    s.gyro_noise_dps = 0.0;
    apply_frame_timing(t, 0.0, 10.0, s);
    ASSERT_EQ(s.frame_start_s.size(), 44u);
    EXPECT_NEAR(s.frame_rate, 30.0, 1e-3);  // stamps of six decimals
    EXPECT_NEAR(s.duration_s, 44 / 30.0 + 1 / 30.0, 1e-5);
    const auto motion = make_preset("vibration", s.preset);
    const RunResult run = run_closed_loop(s, *motion);
    ASSERT_EQ(run.frames, 44);
    for (int j = 1; j < run.frames; ++j) {
        SCOPED_TRACE(j);
        const FrameRecord &prev = run.frame[static_cast<size_t>(j - 1)];
        const FrameRecord &f = run.frame[static_cast<size_t>(j)];
        // Frame 9's batch runs to frame 11's start: two periods of samples,
        // and the pts jumps by two frames of the 90 kHz clock.
        const bool gap = j == 10;
        EXPECT_EQ(f.pts - prev.pts, gap ? 6000u : 3000u);
        const int samples = prev.sample_count;
        if (j == 10) {
            EXPECT_GE(samples, 66);
            EXPECT_LE(samples, 67);
        } else if (j > 1) {
            EXPECT_GE(samples, 33);
            EXPECT_LE(samples, 34);
        }
        EXPECT_TRUE(f.sent);
    }
    // Each frame's picture is taken in the middle of its own exposure.
    const Camera camera(s);
    EXPECT_NEAR(camera.row_time(20, 0.0), 21 / 30.0 + 0.5 * (0.001 + 2.1e-3), 1e-9);
}

}  // namespace
}  // namespace eis_sim
