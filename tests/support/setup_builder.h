// A valid setup record for tests: 1920x1080 sensor at 30 fps, 1 kHz gyro,
// premain and output 1920x1080, EIS output 1728x976, focal length 3000 um
// with 2 um cells (1500 pixels).  Callbacks and table buffers are left NULL:
// the test (or FakeApp) fills them in.
#ifndef EIS_TESTS_SETUP_BUILDER_H
#define EIS_TESTS_SETUP_BUILDER_H

#include <cstdint>

#include "eis.h"

namespace eis_test {

eis_setup_t default_setup(uint32_t channel = 0);

}  // namespace eis_test

#endif
