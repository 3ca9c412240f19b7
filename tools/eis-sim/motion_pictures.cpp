#include "motion_pictures.h"

#include <algorithm>
#include <cmath>

#include "gif_io.h"
#include "plot.h"
#include "png_io.h"
#include "progress.h"
#include "renderer.h"

namespace eis_sim {

namespace {

constexpr int kPad = 8, kLabel = 16;
// The animation is halved again from the preview scale and kept to 64 grey
// levels, which keeps a few seconds of it to a few megabytes.  It is
// rendered at that size rather than reduced from the preview.
constexpr int kGifReduction = 2;
constexpr int kGifGreyStep = 4;
// The long exposure is the mean of at most this many frames, spread evenly
// over the run: rendering every frame of a three-minute log took thirty
// times the run itself, and the mean of an even sample shows the same blur.
constexpr int kLongExposureFrames = 150;

// Crop and stabilised previews side by side under their labels, in grey.
RgbImage side_by_side(const Image &raw, const Image &stabilised, const std::string &left, const std::string &right) {
    RgbImage out(kPad * 3 + raw.width + stabilised.width, kPad * 2 + kLabel + std::max(raw.height, stabilised.height),
                 255);
    auto blit = [&out](const Image &src, int x0, int y0) {
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x) {
                const uint32_t g = src.at(x, y);
                out.set(x0 + x, y0 + y, (g << 16) | (g << 8) | g);
            }
    };
    draw_text(out, kPad, kPad, left, 0x000000);
    draw_text(out, kPad * 2 + raw.width, kPad, right, 0x000000);
    blit(raw, kPad, kPad + kLabel);
    blit(stabilised, kPad * 2 + raw.width, kPad + kLabel);
    return out;
}

Image to_grey(const RgbImage &img, int step) {
    Image out(img.width, img.height);
    for (size_t i = 0; i < out.pixels.size(); ++i) {
        const int g = (img.rgb[3 * i] + img.rgb[3 * i + 1] + img.rgb[3 * i + 2]) / 3;
        out.pixels[i] = static_cast<uint8_t>(g / step * step);
    }
    return out;
}

Image mean_image(const std::vector<double> &sum, int width, int height, int count) {
    Image out(width, height);
    for (size_t i = 0; i < sum.size(); ++i)
        out.pixels[i] = static_cast<uint8_t>(std::clamp(std::lround(sum[i] / count), 0L, 255L));
    return out;
}

}  // namespace

MotionPictureFiles write_motion_pictures(const std::string &dir, const RunReport &r, bool show_progress) {
    const Scenario &sc = r.scenario;
    const int scale = std::max(sc.preview_scale, 1), gif_scale = scale * kGifReduction;
    const WarpJob crop = centre_crop_job(sc);
    const int frames = r.run.frames;
    const int gif_first = std::min(static_cast<int>(std::ceil(sc.warmup_s * sc.frame_rate)), std::max(frames - 1, 0));
    const int gif_end = std::min(frames, gif_first + static_cast<int>(std::lround(sc.gif_seconds * sc.frame_rate)));

    MotionPictureFiles files;
    std::vector<Image> gif;
    std::vector<double> raw_sum, stab_sum;
    int w = 0, h = 0;
    const int stride = std::max(1, (frames + kLongExposureFrames - 1) / kLongExposureFrames);
    int summed = 0;
    ProgressBar bar("motion pictures", show_progress);
    for (int f = 0; f < frames; ++f) {
        const bool in_mean = f % stride == 0, in_gif = f >= gif_first && f < gif_end;
        if (!in_mean && !in_gif) continue;
        auto render = [&](const WarpJob &job, int at_scale) {
            return render_view_preview(r.camera, r.motion, f, job, sc.premain_width, sc.premain_height, at_scale);
        };
        const WarpJob &shown = shown_job(r, f, crop);
        if (in_mean) {
            const Image raw = render(crop, scale), stab = render(shown, scale);
            if (raw_sum.empty()) {
                w = raw.width;
                h = raw.height;
                raw_sum.assign(raw.pixels.size(), 0.0);
                stab_sum.assign(stab.pixels.size(), 0.0);
            }
            for (size_t i = 0; i < raw_sum.size(); ++i) {
                raw_sum[i] += raw.pixels[i];
                stab_sum[i] += stab.pixels[i];
            }
            ++summed;
        }
        if (in_gif)
            gif.push_back(to_grey(side_by_side(render(crop, gif_scale), render(shown, gif_scale),
                                               "raw crop  frame " + std::to_string(f), "stabilised"),
                                  kGifGreyStep));
        bar.update(f + 1, frames);
    }
    bar.finish();

    if (!gif.empty()) {
        files.gif = dir + "/motion.gif";
        files.gif_frames = static_cast<int>(gif.size());
        // GIF delays are hundredths of a second; many viewers treat less
        // than 2 as a default speed.
        const int delay = std::max(2, static_cast<int>(std::lround(100.0 / sc.frame_rate)));
        write_gif(files.gif, gif, delay);
    }
    if (summed > 0) {
        files.composite = dir + "/long_exposure.png";
        files.composite_frames = summed;
        const std::string count = summed == frames
                                      ? std::to_string(frames) + " frames"
                                      : std::to_string(summed) + " of " + std::to_string(frames) + " frames";
        write_png(files.composite, side_by_side(mean_image(raw_sum, w, h, summed), mean_image(stab_sum, w, h, summed),
                                                "raw crop  mean of " + count, "stabilised  mean of " + count));
    }
    return files;
}

}  // namespace eis_sim
