#ifndef EIS_VIBRATION_VIBRATION_H
#define EIS_VIBRATION_VIBRATION_H

#include <cstdint>

#include "channel/context.h"

namespace eis {

// Below this many sign changes no frequency is estimated (a setup value of 0
// selects it).
constexpr uint32_t VIB_DEFAULT_CONFIDENCE_INTERVAL = 8;
// Smallest dead band half-width on the angular rate, rad/s.
constexpr float VIB_MIN_SENSITIVITY = 0.01f;
// More samples than this inside the dead band, with no sign change among
// them, report the axis as still.
constexpr uint32_t VIB_QUIET_LIMIT = 512;
// Estimates at or above this frequency (Hz) are refused.
constexpr float VIB_MAX_FREQUENCY = 20.0f;

constexpr int VIB_CONFIDENCE_SHIFT = 24;

// Detector state and gyro reference from the setup record.  Cannot fail.
void init_eis_vibrate(eis_context_t &ctx, const eis_setup_t &setup);

// Feeds one gyro sample to the three single-axis detectors.  Worker thread
// only.
void update_vib_freq(const eis_gyro_sample_t &sample, const gyro_ref_t &ref, vib_state_t &state);

// Single-axis step: axis 0 pitch, 1 yaw, 2 rotate; rate in rad/s.
void get_dir_vib_freq(int axis, vib_state_t &state, int32_t sample_rate, uint32_t counter,
                      double rate);

inline bool vib_detect_enabled(const vib_state_t &state) {
    return (state.control & VIB_DETECT_ENABLE) != 0;
}

inline uint32_t vib_confidence_interval(const vib_state_t &state) {
    return state.control >> VIB_CONFIDENCE_SHIFT;
}

}  // namespace eis

#endif
