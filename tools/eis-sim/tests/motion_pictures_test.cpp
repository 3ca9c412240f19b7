// The pictures of motion: the animation and the long-exposure composite are
// written, decode with their own libraries, and show what they are for: the
// shake blurs the mean of the raw crop and not that of the stabilised view.
//
// Measured with this code (dev build), vibration preset of 1 degree, 1.5 s,
// preview scale 8: mean absolute horizontal step of the composite 6.9 grey
// levels on the raw half, 15.8 on the stabilised half.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "camera.h"
#include "metrics.h"
#include "motion_pictures.h"
#include "sim_run.h"

namespace eis_sim {
namespace {

// Mean absolute difference of horizontal neighbours over columns [x0, x1)
// of rows [y0, y1): how sharp the edges of the chart are.
double sharpness(const std::vector<uint8_t> &grey, int width, int x0, int x1, int y0, int y1) {
    double sum = 0.0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x + 1 < x1; ++x, ++n) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x);
            sum += std::abs(grey[i + 1] - grey[i]);
        }
    return n > 0 ? sum / n : 0.0;
}

TEST(MotionPictures, AnimationAndCompositeAreWrittenAndDecode) {
    Scenario s;
    s.motion = "vibration";
    s.preset.amplitude_deg = 1.0;
    s.duration_s = 1.5;
    s.preview_scale = 8;
    s.gif_seconds = 0.5;
    auto motion = make_preset(s.motion, s.preset);
    const RunResult run = run_closed_loop(s, *motion);
    ASSERT_EQ(run.setup_result, 0);
    const Camera camera(s);
    const ViewSeries views = trace_probes(run, camera, *motion, s.output_width, s.output_height);
    const Summary summary = summarize(run, views, camera, *motion, s);
    const RunReport report{s, run, views, summary, camera, *motion};
    const std::string dir = ::testing::TempDir() + "eis_sim_motion_pictures";
    std::filesystem::create_directories(dir);

    const MotionPictureFiles files = write_motion_pictures(dir, report, false);
    EXPECT_EQ(files.gif_frames, 15);  // 0.5 s at 30 fps after the warm-up
    EXPECT_EQ(files.composite_frames, run.frames);

    int error = 0;
    GifFileType *gif = DGifOpenFileName(files.gif.c_str(), &error);
    ASSERT_NE(gif, nullptr) << GifErrorString(error);
    ASSERT_EQ(DGifSlurp(gif), GIF_OK) << GifErrorString(gif->Error);
    EXPECT_EQ(gif->ImageCount, files.gif_frames);
    // Two previews of 1920 / 8 / 2 pixels beside each other.
    EXPECT_EQ(gif->SWidth, 3 * 8 + 2 * 120);
    GraphicsControlBlock control{};
    ASSERT_EQ(DGifSavedExtensionToGCB(gif, 1, &control), GIF_OK);
    EXPECT_EQ(control.DelayTime, 3);
    DGifCloseFile(gif, &error);

    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    ASSERT_NE(png_image_begin_read_from_file(&image, files.composite.c_str()), 0) << image.message;
    image.format = PNG_FORMAT_GRAY;
    std::vector<uint8_t> grey(PNG_IMAGE_SIZE(image));
    ASSERT_NE(png_image_finish_read(&image, nullptr, grey.data(), 0, nullptr), 0) << image.message;
    const int w = static_cast<int>(image.width), h = static_cast<int>(image.height);
    EXPECT_EQ(w, 3 * 8 + 2 * 240);
    // Below the labels, inside each half.
    const double raw = sharpness(grey, w, 8, 8 + 240, 30, h - 8);
    const double stabilised = sharpness(grey, w, 16 + 240, 16 + 480, 30, h - 8);
    EXPECT_GT(stabilised, 1.6 * raw) << raw << " vs " << stabilised;
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace eis_sim
