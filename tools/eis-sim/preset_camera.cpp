#include "preset_camera.h"

#include <cmath>

namespace eis_sim {

bool apply_preset_camera(const std::string &motion, Scenario &s) {
    if (motion != "running") return false;
    constexpr double kReadoutMs = 16.0;
    s.frame_rate = 60.0;
    s.vblank_ms = 1000.0 / s.frame_rate - kReadoutMs;
    s.line_time_ms = kReadoutMs / (static_cast<double>(s.vin_height) * s.bin_y);
    // 90 % of premain, to the nearest size the library takes (widths in
    // steps of 16, heights of 8): 1728 x 976 of 1920 x 1080.
    s.eis_width = static_cast<int>(std::lround(0.9 * s.premain_width / 16.0)) * 16;
    s.eis_height = static_cast<int>(std::lround(0.9 * s.premain_height / 8.0)) * 8;
    return true;
}

}  // namespace eis_sim
