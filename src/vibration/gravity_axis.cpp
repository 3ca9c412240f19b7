// The gravity axis is only reported and checked: nothing derives from it, so
// an invalid value is logged and the setup goes on.
#include "vibration/gravity_axis.h"

#include <cassert>

#include "utils_log.h"

namespace eis {

int filter_setup(const eis_setup_t *setup) {
    assert(setup != nullptr);
    log_debug("filter_setup", "Gravity Axis = %d\n", setup->gravity_axis);
    if (setup->gravity_axis >= 0 && setup->gravity_axis <= 2) return 0;
    log_error("filter_setup", "Invalid gravity axis %d\n", setup->gravity_axis);
    return -1;
}

}  // namespace eis
