// A hand's shake for the tests that drive the smoothing filter sample by
// sample with scripted camera motion.
#ifndef EIS_TESTS_WORKER_SCRIPTED_SHAKE_H
#define EIS_TESTS_WORKER_SCRIPTED_SHAKE_H

#include <cmath>

#include "channel/context.h"

namespace eis_test {

// Shake of 0.3 degrees at 3 to 7 Hz on every axis, by axis slot (radians).
inline void shake(double t, double out[3]) {
    constexpr double deg = M_PI / 180.0;
    out[eis::AXIS_YAW] =
        0.3 * deg * std::sin(2 * M_PI * 3.1 * t) + 0.2 * deg * std::sin(2 * M_PI * 7.0 * t);
    out[eis::AXIS_PITCH] = 0.3 * deg * std::sin(2 * M_PI * 4.3 * t + 1.0);
    out[eis::AXIS_ROTATE] = 0.3 * deg * std::sin(2 * M_PI * 5.2 * t + 2.0);
}

}  // namespace eis_test

#endif  // EIS_TESTS_WORKER_SCRIPTED_SHAKE_H
