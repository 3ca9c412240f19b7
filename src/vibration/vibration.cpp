// Placeholder until this step is built; keeps the library linkable.
#include "vibration/vibration.h"

namespace eis {
void init_eis_vibrate(eis_context_t &, const eis_setup_t &) {}
void update_vib_freq(const eis_gyro_sample_t &, const gyro_ref_t &, vib_state_t &) {}
void get_dir_vib_freq(int, vib_state_t &, int32_t, uint32_t, double) {}
}  // namespace eis
