#include "geometry/camera_model.h"

#include <cmath>

namespace eis {

void fill_angle_block(angle_block_t &b, double a) {
    b.angle = a;
    b.angle_deg = a * 180.0 / PI_F_AS_DOUBLE;
    const float f = static_cast<float>(a);
    b.sin_a = std::sin(f);
    b.cos_a = std::cos(f);
    b.tan_a = std::tan(f);
    b.valid |= 0x7u;
}

float lut_angle_of_radius(const lens_lut_t &lut, float r) {
    const double *table = lut.lut_angle.table;
    const uint32_t n = lut.lut_angle.total;  // > 0, checked by field_angle
    const float magnitude = std::fabs(r);
    // Whole pixels below the radius; saturating, so a wild radius lands in the
    // extrapolation instead of overflowing the index.
    const uint32_t i = trunc_u32(static_cast<double>(magnitude));

    double theta;
    if (i < n - 1u) {
        const float a0 = static_cast<float>(table[i]);
        const float a1 = static_cast<float>(table[i + 1]);
        theta = static_cast<double>(a0 + (magnitude - static_cast<float>(i)) * (a1 - a0));
    } else {
        // At or beyond the last whole radius the angle keeps growing in
        // proportion to the radius, scaled from the last entry.
        theta = (static_cast<double>(i) + 1.0) * table[n - 1] / static_cast<double>(n);
    }
    if (!exceeds(r, 0.0f)) theta = -theta;
    return static_cast<float>(theta);
}

}  // namespace eis
