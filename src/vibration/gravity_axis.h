#ifndef EIS_VIBRATION_GRAVITY_AXIS_H
#define EIS_VIBRATION_GRAVITY_AXIS_H

#include "eis.h"

namespace eis {

// Reports the gravity axis; 0 for 0, 1 or 2, -1 otherwise.
int filter_setup(const eis_setup_t *setup);

}  // namespace eis

#endif
