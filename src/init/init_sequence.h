#ifndef EIS_INIT_INIT_SEQUENCE_H
#define EIS_INIT_INIT_SEQUENCE_H

#include <cstdint>

#include "channel/context.h"

namespace eis {

// Bias windows, in samples, that a filter scale of 0 stands for: in the set-up
// record and in the rt_param block of every frame alike.
constexpr uint16_t DEFAULT_PITCH_FILTER_SCALE = 128;
constexpr uint16_t DEFAULT_YAW_FILTER_SCALE = 64;
constexpr uint16_t DEFAULT_ROTATE_FILTER_SCALE = 128;

// Corner of the smoothing filter, in 0.01 Hz, that a smooth_corner_chz of 0
// stands for.
constexpr unsigned DEFAULT_SMOOTH_CORNER_CHZ = 20;

inline uint16_t filter_scale_or_default(uint16_t scale, uint16_t fallback) {
    return scale != 0 ? scale : fallback;
}

// Clears the channel's context and rebuilds it from a validated record.
// 0 on success, -1 on failure (the reason has been logged).
int init_eis(uint32_t channel, const eis_setup_t *setup);

// First step of init_eis: focal length, optical centre, warp centre, areas
// and scales.  0 or -1.
int init_warp_param(eis_context_t &ctx, const eis_setup_t &setup);

// Focal length in premain pixels of a lens of efl_um micrometres: the mean
// over both axes of the focal length divided by the pixel pitch, widened by
// the field-of-view factor (1 for lenses of at most 180 degrees).  The set-up
// and every per-frame focal-length update use it, so a frame reporting the
// set-up's own focal length changes nothing.
float focal_length_of(float efl_um, point_f32_t pixel_pitch, float fov_factor);

}  // namespace eis

#endif
