/*
 * Turns series of points into a line or marker chart in an RGB image, drawing lines and text pixel
 * by pixel. draw_plot first scans the series for the value range, then fixes the mappings from
 * value to pixel, and only then draws grid, frame, curves and text, each layer painting over the
 * one before. The tick helpers choose round values within that range and the text routine labels
 * them from a small bitmap font. Finished charts can be joined into one tall picture by
 * stack_vertical.
 */
#include "plot.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

namespace eis_sim {

namespace {

// 3 x 5 glyphs, rows top to bottom.
const std::map<char, const char *> &font() {
    // Each string holds 15 cells, three per row, so row r and column c sit at index r * 3 + c; a
    // new glyph must keep that length. Built on the first call and shared afterwards.
    static const std::map<char, const char *> glyphs = {
        {'0', "111101101101111"}, {'1', "010110010010111"}, {'2', "111001111100111"}, {'3', "111001111001111"},
        {'4', "101101111001001"}, {'5', "111100111001111"}, {'6', "111100111101111"}, {'7', "111001010010010"},
        {'8', "111101111101111"}, {'9', "111101111001111"}, {'.', "000000000000010"}, {'-', "000000111000000"},
        {'+', "000010111010000"}, {':', "000010000010000"}, {'/', "001001010100100"}, {'%', "101001010100101"},
        {'(', "010100100100010"}, {')', "010001001001010"}, {'=', "000111000111000"}, {',', "000000000010100"},
        {'_', "000000000000111"}, {'A', "010101111101101"}, {'B', "110101110101110"}, {'C', "011100100100011"},
        {'D', "110101101101110"}, {'E', "111100110100111"}, {'F', "111100110100100"}, {'G', "011100101101011"},
        {'H', "101101111101101"}, {'I', "111010010010111"}, {'J', "001001001101010"}, {'K', "101101110101101"},
        {'L', "100100100100111"}, {'M', "101111111101101"}, {'N', "110101101101101"}, {'O', "010101101101010"},
        {'P', "110101110100100"}, {'Q', "010101101110011"}, {'R', "110101110101101"}, {'S', "011100010001110"},
        {'T', "111010010010010"}, {'U', "101101101101111"}, {'V', "101101101101010"}, {'W', "101101111111101"},
        {'X', "101101010101101"}, {'Y', "101101010010010"}, {'Z', "111001010100111"},
    };
    return glyphs;
}

// Integer Bresenham: err carries the distance from the ideal line for both axes, with dy kept
// negative, so one loop serves every slope and direction. Both end pixels are drawn, and pixels
// outside the image are dropped by set().
void line(RgbImage &img, int x0, int y0, int x1, int y1, uint32_t c) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    // The bound cuts off a segment whose end points lie extremely far apart instead of stepping
    // through every pixel of it.
    for (int guard = 0; guard < 100000; ++guard) {
        img.set(x0, y0, c);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

// Picks the precision by magnitude to keep labels short: 0.005 gives "5e-03", 0.05 gives "0.050",
// 2.5 stays "2.5" and 150 stays "150".
std::string format_tick(double v) {
    char buf[32];
    const double a = std::fabs(v);
    if (a == 0.0) return "0";
    if (a != 0.0 && (a < 0.01 || a >= 10000))
        std::snprintf(buf, sizeof buf, "%.0e", v);
    else if (a < 0.1)
        std::snprintf(buf, sizeof buf, "%.3f", v);
    else if (a < 10)
        std::snprintf(buf, sizeof buf, "%.2g", v);
    else
        std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
}

// Evenly spaced "nice" ticks covering [lo, hi].
std::vector<double> linear_ticks(double lo, double hi) {
    const double span = hi - lo;
    const double raw = span / 5.0;
    // From 0 to 12 the raw step is 2.4 and its power of ten 1; the first of 1, 2, 5 and 10 to
    // reach 2.4 is 5, so the ticks are 0, 5 and 10. hi must exceed lo, or the logarithm has no
    // finite value.
    const double mag = std::pow(10.0, std::floor(std::log10(raw)));
    double step = mag;
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * mag >= raw) {
            step = m * mag;
            break;
        }
    // Counted in whole steps: a sum of steps drifts and may lose the last tick.
    std::vector<double> t;
    const double first = std::ceil(lo / step);
    for (int i = 0;; ++i) {
        const double v = (first + i) * step;
        if (!(v <= hi + step * 1e-9)) break;  // NaN included
        // A value within a billionth of a step from zero becomes exactly 0, which format_tick
        // prints as "0" and not as a tiny exponent.
        t.push_back(std::fabs(v) < step * 1e-9 ? 0.0 : v);
    }
    return t;
}

// Ticks at 1, 2 and 5 times each power of ten; both limits must be positive. From 3 to 40 this
// yields 5, 10 and 20. The 0.1 % slack keeps a tick that rounding puts just outside a limit.
std::vector<double> log_ticks(double lo, double hi) {
    std::vector<double> t;
    for (int e = static_cast<int>(std::floor(std::log10(lo))); e <= static_cast<int>(std::ceil(std::log10(hi))); ++e)
        for (double m : {1.0, 2.0, 5.0}) {
            const double v = m * std::pow(10.0, e);
            if (v >= lo * 0.999 && v <= hi * 1.001) t.push_back(v);
        }
    return t;
}

}  // namespace

// Each character advances by four font pixels, three for the glyph and one blank, so the default
// scale of 2 takes 8 image pixels per character. Lower case is drawn with the upper case glyphs; a
// character without a glyph, such as a space, only advances.
int draw_text(RgbImage &img, int x, int y, const std::string &text, uint32_t colour, int scale) {
    int cx = x;
    for (char ch : text) {
        const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        auto it = font().find(up);
        if (it != font().end()) {
            for (int r = 0; r < 5; ++r)
                for (int c = 0; c < 3; ++c)
                    if (it->second[r * 3 + c] == '1')
                        for (int i = 0; i < scale; ++i)
                            for (int j = 0; j < scale; ++j) img.set(cx + c * scale + i, y + r * scale + j, colour);
        }
        cx += 4 * scale;
    }
    return cx - x;
}

RgbImage draw_plot(const PlotSpec &spec, const std::vector<Series> &series) {
    RgbImage img(spec.width, spec.height, 255);
    const int left = 70, right = 12, top = 26, bottom = 34;
    // The margins are fixed, so the default 960 x 300 picture leaves 878 x 240 pixels for the
    // curves.
    const int pw = spec.width - left - right, ph = spec.height - top - bottom;

    double x0 = 1e300, x1 = -1e300, y0 = 1e300, y1 = -1e300;
    for (const Series &s : series)
        for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
            // Points that cannot be placed must not shape the range: one infinity would flatten
            // everything else, and a logarithmic axis has no position for zero or below.
            if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i])) continue;
            if (spec.log_x && !(s.x[i] > 0)) continue;
            if (spec.log_y && !(s.y[i] > 0)) continue;
            x0 = std::min(x0, s.x[i]);
            x1 = std::max(x1, s.x[i]);
            y0 = std::min(y0, s.y[i]);
            y1 = std::max(y1, s.y[i]);
        }
    // The limits are still crossed when no point was usable; a default range then lets the empty
    // chart have axes and ticks.
    if (x0 > x1) {
        x0 = spec.log_x ? 1 : 0;
        x1 = spec.log_x ? 10 : 1;
        y0 = spec.log_y ? 1 : 0;
        y1 = spec.log_y ? 10 : 1;
    }
    if (x1 - x0 < 1e-12) x1 = x0 + 1.0;
    // Equal limits would make the mapping below divide by zero. On a linear axis a constant 3 gets
    // 2.5 to 3.5, before padding, and runs through the middle.
    if (y1 - y0 < 1e-12) {
        y0 -= 0.5;
        y1 += 0.5;
    }
    if (spec.log_y) {
        // Limits move outwards to the nearest half decade: data from 5 to 40 gets an axis from
        // about 3.16 to 100.
        y0 = std::pow(10.0, std::floor(std::log10(y0) * 2) / 2);
        y1 = std::pow(10.0, std::ceil(std::log10(y1) * 2) / 2);
    } else {
        const double pad = (y1 - y0) * 0.05;
        y0 -= pad;
        y1 += pad;
    }
    auto tx = [&](double v) {
        const double u =
            spec.log_x ? (std::log10(v) - std::log10(x0)) / (std::log10(x1) - std::log10(x0)) : (v - x0) / (x1 - x0);
        return left + static_cast<int>(std::lround(u * pw));
    };
    auto ty = [&](double v) {
        const double u =
            spec.log_y ? (std::log10(v) - std::log10(y0)) / (std::log10(y1) - std::log10(y0)) : (v - y0) / (y1 - y0);
        // Image rows count downwards, so the offset is taken from the bottom edge: y0 lands on top
        // + ph and y1 on top.
        return top + ph - static_cast<int>(std::lround(u * ph));
    };

    const uint32_t grid = 0xE0E0E0, axis = 0x404040;
    for (double v : spec.log_x ? log_ticks(x0, x1) : linear_ticks(x0, x1)) {
        const int x = tx(v);
        line(img, x, top, x, top + ph, grid);
        const std::string t = format_tick(v);
        // Four pixels per character is half the text width, which centres the label under its grid
        // line.
        draw_text(img, x - static_cast<int>(t.size()) * 4, top + ph + 6, t, axis);
    }
    for (double v : spec.log_y ? log_ticks(y0, y1) : linear_ticks(y0, y1)) {
        const int y = ty(v);
        line(img, left, y, left + pw, y, grid);
        const std::string t = format_tick(v);
        // Right-aligned to end 6 pixels before the axis; the text is 10 pixels high, so y - 5
        // centres it on the grid line.
        draw_text(img, left - 6 - static_cast<int>(t.size()) * 8, y - 5, t, axis);
    }
    line(img, left, top, left, top + ph, axis);
    line(img, left, top + ph, left + pw, top + ph, axis);
    line(img, left, top, left + pw, top, axis);
    line(img, left + pw, top, left + pw, top + ph, axis);

    for (const Series &s : series) {
        int px = 0, py = 0;
        bool have = false;
        for (size_t i = 0; i < s.x.size() && i < s.y.size(); ++i) {
            // The same test as in the range scan, so tx and ty never take the logarithm of a
            // skipped value. Clearing have breaks the curve here instead of bridging the gap with
            // a straight segment.
            if (!std::isfinite(s.x[i]) || !std::isfinite(s.y[i]) || (spec.log_x && !(s.x[i] > 0)) ||
                (spec.log_y && !(s.y[i] > 0))) {
                have = false;
                continue;
            }
            const int x = tx(s.x[i]);
            const int y = std::clamp(ty(s.y[i]), top, top + ph);
            if (s.markers) {
                // A plus and a diagonal cross laid over each other, 7 pixels wide.
                for (int d = -3; d <= 3; ++d) {
                    img.set(x + d, y, s.colour);
                    img.set(x, y + d, s.colour);
                    img.set(x + d, y + d, s.colour);
                    img.set(x + d, y - d, s.colour);
                }
            } else if (have) {
                line(img, px, py, x, y, s.colour);
                // Repeated one row lower to make the curve thicker than the grid.
                line(img, px, py + 1, x, y + 1, s.colour);
            }
            px = x;
            py = y;
            have = true;
        }
    }

    draw_text(img, left, 6, spec.title, 0x000000);
    draw_text(img, left + pw - static_cast<int>(spec.x_label.size()) * 8, spec.height - 12, spec.x_label, axis);
    draw_text(img, 4, 6, spec.y_label, axis);
    // Legend, top right.
    int lx = left + pw - 8;
    // Laid out from the right edge leftwards, hence the reverse walk: the entries then read in
    // series order. An entry takes its text, 20 pixels for the 14-pixel colour bar and a gap, and
    // 12 pixels of spacing; a four-letter label uses 64 in all.
    for (auto it = series.rbegin(); it != series.rend(); ++it) {
        if (it->label.empty()) continue;
        const int w = static_cast<int>(it->label.size()) * 8;
        lx -= w;
        draw_text(img, lx, 6, it->label, it->colour);
        lx -= 20;
        for (int d = 0; d < 14; ++d) {
            img.set(lx + d, 10, it->colour);
            img.set(lx + d, 11, it->colour);
        }
        lx -= 12;
    }
    return img;
}

// The result is as wide as the widest panel; narrower ones sit at the left with white to their
// right. Each row is copied separately because the row length of a panel and of the result may
// differ. No panels give a 0 x 0 image.
RgbImage stack_vertical(const std::vector<RgbImage> &panels) {
    int w = 0, h = 0;
    for (const RgbImage &p : panels) {
        w = std::max(w, p.width);
        h += p.height;
    }
    RgbImage out(w, h, 255);
    int y0 = 0;
    for (const RgbImage &p : panels) {
        for (int y = 0; y < p.height; ++y)
            std::copy(p.rgb.begin() + static_cast<long>(y) * p.width * 3,
                      p.rgb.begin() + static_cast<long>(y + 1) * p.width * 3,
                      out.rgb.begin() + (static_cast<long>(y0 + y) * w) * 3);
        y0 += p.height;
    }
    return out;
}

}  // namespace eis_sim
