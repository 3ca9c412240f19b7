// PNG output through libpng: grey images and RGB pictures (plots).
#ifndef EIS_SIM_PNG_IO_H
#define EIS_SIM_PNG_IO_H

#include <cstdint>
#include <string>
#include <vector>

#include "warp_engine.h"

namespace eis_sim {

struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgb;  // 3 bytes per pixel, row after row

    RgbImage() = default;
    RgbImage(int w, int h, uint8_t fill = 255)
        : width(w), height(h), rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, fill) {}
    void set(int x, int y, uint32_t colour) {
        if (x < 0 || y < 0 || x >= width || y >= height) return;
        uint8_t *p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
        p[0] = static_cast<uint8_t>(colour >> 16);
        p[1] = static_cast<uint8_t>(colour >> 8);
        p[2] = static_cast<uint8_t>(colour);
    }
};

// Throw std::runtime_error on failure.
void write_png(const std::string &path, const Image &image);
void write_png(const std::string &path, const RgbImage &image);

}  // namespace eis_sim

#endif
