// The camera model of the warp geometry.
//
// Every mapping between the stabilised output grid and the sensor image is
// built from the operations here, so that each formula exists once: the pitch
// and yaw rotations (tangent additions at the focal length) and their
// inverses, the equidistant and look-up-table lens distortion, undistortion
// and the field angle of an image radius.
//
// Coordinates are VIN pixels from the optical centre, x to the right, y
// downward; all arithmetic is single precision.
#ifndef EIS_GEOMETRY_CAMERA_MODEL_H
#define EIS_GEOMETRY_CAMERA_MODEL_H

#include <cmath>

#include "channel/context.h"
#include "common/numeric.h"
#include "init/lens_lut.h"

namespace eis {

// sample_rotation_t, the rotation of one moment of the exposure, is declared
// with the band's scratch in the channel context.

// One axis of an angle sample: the angle, its degrees, and the
// single-precision sine, cosine and tangent the geometry works with; marks
// the three as filled.  The worker fills the frame's samples with it, and
// set-up the rotations it holds to measure the crop's room.
void fill_angle_block(angle_block_t &b, double angle);

inline sample_rotation_t make_rotation(float f, float tp, float ty, float s, float c, float t) {
    return sample_rotation_t{f * tp, tp / f, f * ty, ty / f, s, c, t, {}};
}

inline sample_rotation_t rotation_of_sample(const angle_sample_t &a, float f) {
    return make_rotation(f, a.pitch.tan_a, a.yaw.tan_a, a.rotate.sin_a, a.rotate.cos_a,
                         a.rotate.tan_a);
}

// Pitch acts on the row: y -> f * tan(atan(y / f) + pitch).
inline float pitch_rotate(float y, const sample_rotation_t &r) {
    return (y + r.f_tp) / (1.0f - y * r.tp_f);
}
inline float inverse_pitch(float v, const sample_rotation_t &r) {
    return (v - r.f_tp) / (r.tp_f * v + 1.0f);
}

// Yaw acts on the column: x -> f * tan(atan(x / f) - yaw).
inline float yaw_rotate(float x, const sample_rotation_t &r) {
    return (x - r.f_ty) / (x * r.ty_f + 1.0f);
}
inline float inverse_yaw(float x, const sample_rotation_t &r) {
    return (x + r.f_ty) / (1.0f - x * r.ty_f);
}

// The lens as the lens-preserving mappings see it.  The distortion model is
// used only for lenses of at most 35 mm effective focal length; longer lenses
// are treated as rectilinear.  Within the model, the look-up tables replace
// the equidistant projection when the channel has them.
struct lens_model_t {
    float f;                // focal length, pixels
    bool distortion;        // apply undistortion / distortion at all
    const lens_lut_t *lut;  // the channel's tables, or nullptr for equidistant
};

constexpr float LENS_MODEL_MAX_EFL_UM = 35000.0f;

inline lens_model_t lens_model_of(const eis_context_t &ctx) {
    // A plain comparison: exactly 35000 um still uses the distortion model.
    const bool distortion = !(ctx.efl_um > LENS_MODEL_MAX_EFL_UM);
    const lens_lut_t *lut = ctx.lens_lut.lut_mode == 1 ? &ctx.lens_lut : nullptr;
    return lens_model_t{ctx.focal_length, distortion, lut};
}

// Field angle (radians) of an image radius through the inverse table.
// Radii beyond the table grow linearly from its last entry instead of being
// clamped, so points outside the lens circle still move apart.
float lut_angle_of_radius(const lens_lut_t &lut, float r);

// Field angle of an image radius: r / f for the equidistant lens.  An empty
// inverse table (set-up refuses one) would have nothing to look up, so it
// counts as the equidistant lens rather than reading before the table.
inline float field_angle(const lens_model_t &lens, float r) {
    if (lens.lut != nullptr && lens.lut->lut_angle.total > 0 &&
        lens.lut->lut_angle.table != nullptr)
        return lut_angle_of_radius(*lens.lut, r);
    return r / lens.f;
}

// Image radius of a field angle (radians): f * angle for the equidistant lens.
inline float radius_of_angle(const lens_model_t &lens, float angle) {
    if (lens.lut != nullptr) return lut_radius_of_angle(lens.lut, static_cast<double>(angle));
    return lens.f * angle;
}

// Equidistant image of component a of the rectilinear pair (a, b): the point
// keeps its direction and its radius r becomes f * atan(r / f).
inline float distort_equidistant(float a, float b, float f) {
    const float r = std::sqrt(a * a + b * b);
    if (is_tiny(r)) return 0.0f;
    return ((f * std::atan(r / f)) * a) / r;
}

// The same through the channel's lens: look-up table or equidistant.
inline float distort(const lens_model_t &lens, float a, float b) {
    const float r = std::sqrt(a * a + b * b);
    if (is_tiny(r)) return 0.0f;
    return (radius_of_angle(lens, std::atan(r / lens.f)) * a) / r;
}

// Rectilinear pair of the lens-image pair (a, b), and the radial gain m that
// was applied (undistorted radius over distorted radius, 0 at the centre).
struct undistorted_t {
    float a;
    float b;
    float m;
};
inline undistorted_t undistort(const lens_model_t &lens, float a, float b) {
    const float r = std::sqrt(a * a + b * b);
    if (is_tiny(r)) return undistorted_t{0.0f, 0.0f, 0.0f};
    const float g = lens.f * std::tan(field_angle(lens, r));
    return undistorted_t{(a * g) / r, (b * g) / r, g / r};
}

}  // namespace eis

#endif  // EIS_GEOMETRY_CAMERA_MODEL_H
