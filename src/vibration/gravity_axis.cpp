// Placeholder until this step is built; keeps the library linkable.
#include "vibration/gravity_axis.h"

namespace eis {
int filter_setup(const eis_setup_t *) { return 0; }
}  // namespace eis
