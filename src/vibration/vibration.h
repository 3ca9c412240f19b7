#ifndef EIS_VIBRATION_VIBRATION_H
#define EIS_VIBRATION_VIBRATION_H

#include <cstdint>

#include "api/context.h"

namespace eis {

// Detector state and gyro reference from the setup record.  Cannot fail.
void init_eis_vibrate(eis_context_t &ctx, const eis_setup_t &setup);

// Feeds one gyro sample to the three single-axis detectors.
void update_vib_freq(const eis_gyro_sample_t &sample, const gyro_ref_t &ref, vib_state_t &state);

// Single-axis step: axis 0 pitch, 1 yaw, 2 rotate; rate in rad/s.
void get_dir_vib_freq(int axis, vib_state_t &state, int32_t sample_rate, uint32_t counter,
                      double rate);

inline bool vib_detect_enabled(const vib_state_t &state) {
    return (state.control & VIB_DETECT_ENABLE) != 0;
}

}  // namespace eis

#endif
