// Animated GIF output through giflib: grey frames of one size, looping.
#ifndef EIS_SIM_GIF_IO_H
#define EIS_SIM_GIF_IO_H

#include <string>
#include <vector>

#include "warp_engine.h"

namespace eis_sim {

// Every frame shown for delay_cs hundredths of a second, looping forever.
// Throws std::runtime_error on failure or for frames of different sizes.
void write_gif(const std::string &path, const std::vector<Image> &frames, int delay_cs);

}  // namespace eis_sim

#endif
