#include "renderer.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <vector>

namespace eis_sim {

namespace {
constexpr double kSquare = 2.0 * M_PI / 180.0;
constexpr double kMarkerPitch = 10.0 * M_PI / 180.0;
constexpr double kMarkerRadius = 1.4 * M_PI / 180.0;

// Smooth step from 0 to 1 across an edge at distance e (signed), width w.
double edge(double e, double w) { return std::clamp(0.5 + e / w, 0.0, 1.0); }
}  // namespace

void for_rows(int rows, const std::function<void(int)> &body) {
    // Rows are independent: split them over the cores, interleaved so each
    // thread gets a similar share of the picture.
    const int n = std::clamp(static_cast<int>(std::thread::hardware_concurrency()), 1, 8);
    std::vector<std::thread> pool;
    pool.reserve(static_cast<size_t>(n));
    for (int t = 0; t < n; ++t)
        pool.emplace_back([&, t] {
            for (int y = t; y < rows; y += n) body(y);
        });
    for (std::thread &th : pool) th.join();
}

double chart_value(const Vec3 &d, double blur) {
    const double az = std::atan2(d[0], d[2]);
    const double el = std::atan2(d[1], std::hypot(d[0], d[2]));
    const double w = std::max(blur, 1e-6);

    // Checkerboard with soft edges: +1/-1 per square in each direction.
    auto wave = [&](double a) {
        const double u = a / kSquare;
        const double fr = u - std::floor(u);
        const double dist = std::min(fr, 1.0 - fr) * kSquare;  // to the nearest edge
        const double sign = (static_cast<long>(std::floor(u)) % 2 == 0) ? 1.0 : -1.0;
        return sign * (2.0 * edge(dist, 2.0 * w) - 1.0);
    };
    const double checker = wave(az) * wave(el);
    double v = 128.0 + 70.0 * checker;

    // Round markers on the 10-degree lattice, with a bright centre dot.
    const double mu = std::round(az / kMarkerPitch) * kMarkerPitch;
    const double mv = std::round(el / kMarkerPitch) * kMarkerPitch;
    const double r = std::hypot(az - mu, el - mv);
    const double disk = edge(kMarkerRadius - r, w);
    v = v * (1.0 - disk) + 40.0 * disk;
    const double dot = edge(0.3 * kMarkerRadius - r, w);
    v = v * (1.0 - dot) + 235.0 * dot;

    // A cross at straight ahead, to tell the markers apart.
    const double arm = 3.0 * M_PI / 180.0, half = 0.15 * M_PI / 180.0;
    const double cross = std::max(edge(half - std::fabs(el), w) * edge(arm - std::fabs(az), w),
                                  edge(half - std::fabs(az), w) * edge(arm - std::fabs(el), w));
    v = v * (1.0 - cross) + 250.0 * cross;
    return v;
}

Image render_raw_frame(const Camera &camera, const Motion &motion, int frame, int width, int height) {
    return render_raw_preview(camera, motion, frame, width, height, 1);
}

Image render_raw_preview(const Camera &camera, const Motion &motion, int frame, int width, int height, int scale) {
    scale = std::max(scale, 1);
    Image img(width / scale, height / scale);
    const double blur = scale / camera.focal();
    const double centre = 0.5 * (scale - 1);
    for_rows(img.height, [&](int y) {
        const double py = y * scale + centre;
        const Mat3 r = matrix_of(motion.orientation(camera.row_time(frame, py)));
        for (int x = 0; x < img.width; ++x) {
            const Vec3 d = mul(r, camera.ray(x * scale + centre, py));
            img.at(x, y) = static_cast<uint8_t>(std::clamp(std::lround(chart_value(d, blur)), 0L, 255L));
        }
    });
    return img;
}

WarpJob centre_crop_job(const Scenario &s) {
    WarpJob job;
    job.cmd.input_width = static_cast<uint32_t>(s.eis_width);
    job.cmd.input_height = static_cast<uint32_t>(s.eis_height);
    job.cmd.input_x = static_cast<uint32_t>((s.premain_width - s.eis_width) / 2);
    job.cmd.input_y = static_cast<uint32_t>((s.premain_height - s.eis_height) / 2);
    job.cmd.output_width = static_cast<uint32_t>(s.output_width);
    job.cmd.output_height = static_cast<uint32_t>(s.output_height);
    return job;
}

Image render_view_preview(const Camera &camera, const Motion &motion, int frame, const WarpJob &job, int premain_width,
                          int premain_height, int scale) {
    scale = std::max(scale, 1);
    Image img(static_cast<int>(job.cmd.output_width) / scale, static_cast<int>(job.cmd.output_height) / scale);
    // One preview pixel spans about `scale` output pixels.
    const double blur = scale / camera.focal_out();
    const double centre = 0.5 * (scale - 1);
    // The attitude of every premain row once; a source position takes that
    // of its nearest row (rows are a line time apart, microseconds).
    std::vector<Mat3> row_attitude(static_cast<size_t>(std::max(premain_height, 0)));
    for (int y = 0; y < premain_height; ++y)
        row_attitude[static_cast<size_t>(y)] = matrix_of(motion.orientation(camera.row_time(frame, y)));
    for_rows(img.height, [&](int y) {
        for (int x = 0; x < img.width; ++x) {
            const Point2 p = map_output_point(job, x * scale + centre, y * scale + centre);
            if (!(p.x >= 0.0 && p.y >= 0.0 && p.x <= premain_width - 1 && p.y <= premain_height - 1)) continue;
            const Mat3 &r = row_attitude[static_cast<size_t>(std::lround(p.y))];
            const Vec3 d = mul(r, camera.ray(p.x, p.y));
            img.at(x, y) = static_cast<uint8_t>(std::clamp(std::lround(chart_value(d, blur)), 0L, 255L));
        }
    });
    return img;
}

}  // namespace eis_sim
