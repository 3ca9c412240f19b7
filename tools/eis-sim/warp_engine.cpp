/*
 * Renders by inverse mapping: warp_image visits each output pixel, map_output_point finds the
 * input position it reads, and sample_bilinear fetches the grey value there. Within the mapping
 * the vertical displacement must come first, because the horizontal table is looked up at the
 * source row it yields. The functions share no state, so a single point can be mapped or sampled
 * on its own.
 */
#include "warp_engine.h"

#include <algorithm>
#include <cmath>

namespace eis_sim {

int spacing_of_code(unsigned code) {
    if (code <= 4) return 8 << code;
    return 32;
}

double interpolate_table(const std::vector<int16_t> &table, int rows, int cols, double gc, double gr) {
    if (rows <= 0 || cols <= 0) return 0.0;
    // A table shorter than its stated grid counts as zero displacement, which keeps the lookups
    // below in bounds.
    if (table.size() < static_cast<size_t>(rows) * static_cast<size_t>(cols)) return 0.0;
    gc = std::clamp(gc, 0.0, static_cast<double>(cols - 1));
    gr = std::clamp(gr, 0.0, static_cast<double>(rows - 1));
    // The base cell stops one short of the last grid point, so the far edge is reached with a full
    // fraction: cols 5, gc 4 gives c0 3, fc 1. A single column gives c0 = c1 = 0.
    int c0 = std::min(static_cast<int>(gc), std::max(cols - 2, 0));
    int r0 = std::min(static_cast<int>(gr), std::max(rows - 2, 0));
    int c1 = std::min(c0 + 1, cols - 1);
    int r1 = std::min(r0 + 1, rows - 1);
    double fc = gc - c0;
    double fr = gr - r0;
    auto v = [&](int r, int c) {
        return static_cast<double>(table[static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c)]);
    };
    double top = v(r0, c0) + (v(r0, c1) - v(r0, c0)) * fc;
    double bottom = v(r1, c0) + (v(r1, c1) - v(r1, c0)) * fc;
    return (top + (bottom - top) * fr) / 16.0;
}

Point2 map_output_point(const WarpJob &job, double xo, double yo, const WarpOptions &options) {
    const eis_warp_cmd_t &cmd = job.cmd;
    // Avoids dividing by zero when a point is mapped directly; warp_image maps no points for an
    // empty output.
    const double w_out = cmd.output_width > 0 ? cmd.output_width : 1.0;
    const double h_out = cmd.output_height > 0 ? cmd.output_height : 1.0;
    const double w_in = cmd.input_width;
    const double h_in = cmd.input_height;

    double dv = 0.0;
    if (cmd.ver_enable != 0) {
        const int sc = spacing_of_code(cmd.ver_spacing_codes & 0x0Fu);
        const int sr = spacing_of_code(cmd.ver_spacing_codes >> 4);
        dv = interpolate_table(job.ver, cmd.ver_rows, cmd.ver_cols, xo / sc, yo / sr);
    }
    // dv is added before scaling, so it grows with the ratio: at 1080 input rows to 540 output
    // rows, a dv of 3 moves the source by 6 rows.
    const double ys = (yo + dv) * h_in / h_out;

    double dh = 0.0;
    if (cmd.hor_enable != 0) {
        const int sh = spacing_of_code(cmd.hor_spacing_codes & 0x0Fu);
        double gr = 0.0;
        if (options.hor_rows == HorRowPlacement::spread) {
            // With 10 rows over a height of 1080, ys 540 gives grid row 4.5.
            gr = cmd.hor_rows > 1 ? ys * (cmd.hor_rows - 1) / h_in : 0.0;
        } else {
            gr = ys / spacing_of_code(cmd.hor_spacing_codes >> 4);
        }
        dh = interpolate_table(job.hor, cmd.hor_rows, cmd.hor_cols, xo / sh, gr);
    }
    const double xs = xo * w_in / w_out + dh;
    return {cmd.input_x + xs, cmd.input_y + ys};
}

double sample_bilinear(const Image &image, double x, double y) {
    // The negated test also catches NaN, which must not reach the integer casts. The limit is the
    // last pixel's coordinate: at width 640, x 639.2 already reads 0.
    if (!(x >= 0.0 && y >= 0.0) || x > image.width - 1 || y > image.height - 1) return 0.0;
    int x0 = std::min(static_cast<int>(x), image.width - 1);
    int y0 = std::min(static_cast<int>(y), image.height - 1);
    int x1 = std::min(x0 + 1, image.width - 1);
    int y1 = std::min(y0 + 1, image.height - 1);
    double fx = x - x0;
    double fy = y - y0;
    double top = image.at(x0, y0) + (image.at(x1, y0) - image.at(x0, y0)) * fx;
    double bottom = image.at(x0, y1) + (image.at(x1, y1) - image.at(x0, y1)) * fx;
    return top + (bottom - top) * fy;
}

Image warp_image(const WarpJob &job, const Image &input, const WarpOptions &options) {
    Image out(static_cast<int>(job.cmd.output_width), static_cast<int>(job.cmd.output_height));
    for (int j = 0; j < out.height; ++j) {
        for (int i = 0; i < out.width; ++i) {
            Point2 p = map_output_point(job, i, j, options);
            double v = sample_bilinear(input, p.x, p.y);
            // The long literals match lround's return type, as std::clamp needs one common type.
            out.at(i, j) = static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
        }
    }
    return out;
}

}  // namespace eis_sim
