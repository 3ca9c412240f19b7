// Presets that bring their own camera: the motion preset "running" is
// filmed by a phone camera at 60 fps with a 16 ms readout and a window of
// about 90 % of premain in each direction (10 % margin).  The preset's camera is
// the base under the scenario file and the command line, so either can
// still change it.
#ifndef EIS_SIM_PRESET_CAMERA_H
#define EIS_SIM_PRESET_CAMERA_H

#include <string>

#include "scenario.h"

namespace eis_sim {

// True when `motion` names a preset with a camera of its own, which is then
// set in `s`.
bool apply_preset_camera(const std::string &motion, Scenario &s);

}  // namespace eis_sim

#endif
