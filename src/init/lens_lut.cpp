// Placeholder until this step is built; keeps the library linkable.
#include "init/lens_lut.h"

namespace eis {
int init_lens_lut(eis_context_t &, const eis_setup_t &) { return 0; }
float lut_radius_of_angle(const lens_lut_t *, double) { return 0.0f; }
}  // namespace eis
