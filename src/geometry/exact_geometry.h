// The exact camera model of the warp geometry (EIS_FLAG_EXACT_GEOMETRY).
//
// A point of the stabilised output is a ray of the virtual, steady camera:
// back-projected through the output's lens, turned by the camera rotation of
// its moment of exposure, and projected through the lens of the source image.
// Nothing is approximated beyond single-precision rounding: the three axes act
// together as one 3-D rotation, the lens is the channel's own both ways (its
// radius table when it has one), and the horizontal table is the true inverse
// of the vertical one along its rows.
//
// Rays are carried as pinhole points: (x, y) stands for the ray (x, y, f),
// f the focal length in VIN pixels, which keeps a prepared grid point at two
// floats.  Coordinates are VIN pixels from the optical centre, x to the right,
// y downward, as everywhere in the geometry.
//
// The rotation.  An angle sample's yaw, pitch and rotate are the shake to
// undo.  The source ray of an output ray d is M d with
//     M = Rz(-rotate) Rx(-pitch) Ry(yaw)
// (right-handed rotations about the camera axes: x right, y down, z along the
// optical axis), so that alone, each axis reads the source where the
// specified first-order mapping does: yaw at azimuth a + yaw, pitch at
// elevation e + pitch, rotate turning (x, y) into (c x + s y, c y - s x).
#ifndef EIS_GEOMETRY_EXACT_GEOMETRY_H
#define EIS_GEOMETRY_EXACT_GEOMETRY_H

#include <cmath>

#include "channel/context.h"
#include "common/numeric.h"
#include "geometry/camera_model.h"

namespace eis {

// Largest field angle a ray is given (about 89.4 degrees): a pinhole point
// cannot stand for a ray at or beyond 90 degrees, and no lens the library
// serves images one there (wider lenses have their focal length enlarged at
// set-up so that their field fits within 90 degrees).
constexpr float EXACT_MAX_FIELD_ANGLE = 1.56f;

// A lens as radius of field angle and back.
struct exact_lens_t {
    enum class kind_t { equidistant, table, rectilinear };
    kind_t kind;
    float f;              // focal length, VIN pixels
    const float *radius;  // table: radius of angle k * step, k < n
    int n;
    float step;        // table: radians between entries
    float inv_step;    // 1 / step
    float last_slope;  // table: pixels per radian of the last segment, kept past it

    // Image radius of field angle theta (0 <= theta <= EXACT_MAX_FIELD_ANGLE).
    float radius_of(float theta) const {
        switch (kind) {
            case kind_t::equidistant: return f * theta;
            case kind_t::rectilinear: return f * std::tan(theta);
            case kind_t::table: break;
        }
        const float u = theta * inv_step;
        if (!(u < static_cast<float>(n - 1)))
            return radius[n - 1] + (theta - static_cast<float>(n - 1) * step) * last_slope;
        const int k = static_cast<int>(u);
        return radius[k] + (u - static_cast<float>(k)) * (radius[k + 1] - radius[k]);
    }

    // Field angle of image radius r >= 0: the inverse of radius_of, for the
    // table by a search of its entries (so a round trip keeps the radius to
    // rounding, which the coarse inverse table of the specified mapping does
    // not).
    float angle_of(float r) const {
        switch (kind) {
            case kind_t::equidistant: return r / f;
            case kind_t::rectilinear: return std::atan(r / f);
            case kind_t::table: break;
        }
        return table_angle_of(r);
    }
    float table_angle_of(float r) const;
};

// The channel's lens: the radius table in the table mode, rectilinear for
// lenses beyond the distortion model's focal length (as the specified
// mapping treats them), equidistant otherwise.
exact_lens_t exact_lens_of(const eis_context_t &ctx);
// An ideal pinhole of the channel's focal length: the output lens while LDC
// is on.
exact_lens_t rectilinear_lens(float f);

// M = Rz(-rotate) Rx(-pitch) Ry(yaw) from the sines and cosines of the three
// angles, into rot.m (the other members of rot are left as they are).
void set_exact_rotation(sample_rotation_t &rot, float sin_yaw, float cos_yaw, float sin_pitch,
                        float cos_pitch, float sin_rotate, float cos_rotate);
void set_exact_rotation(sample_rotation_t &rot, const angle_sample_t &a);

struct image_point_t {
    float x;
    float y;
};

// Pinhole point of the ray that the lens images at (x, y).
inline image_point_t back_project(const exact_lens_t &lens, float x, float y) {
    if (lens.kind == exact_lens_t::kind_t::rectilinear) return image_point_t{x, y};
    const float r = std::sqrt(x * x + y * y);
    if (is_tiny(r)) return image_point_t{0.0f, 0.0f};
    const float theta = std::fmin(lens.angle_of(r), EXACT_MAX_FIELD_ANGLE);
    const float g = (lens.f * std::tan(theta)) / r;
    return image_point_t{x * g, y * g};
}

// The ray (X, Y, Z), any length, as the lens images it.  Rays beyond the
// largest field angle are imaged at it, in their own direction.
inline image_point_t project(const exact_lens_t &lens, float X, float Y, float Z) {
    // A pinhole needs no angle: f tan(atan2(rho, Z)) / rho is f / Z, as long
    // as the ray lies within the largest field angle (tan of which is 92).
    if (lens.kind == exact_lens_t::kind_t::rectilinear && Z * 92.0f > std::fabs(X) + std::fabs(Y)) {
        const float g = lens.f / Z;
        return image_point_t{X * g, Y * g};
    }
    const float rho = std::sqrt(X * X + Y * Y);
    if (is_tiny(rho)) return image_point_t{0.0f, 0.0f};
    // atan(rho / Z) rather than atan2: half the cost, and rays at or beyond
    // 90 degrees are clamped to the largest angle anyway.
    const float theta =
        Z > 0.0f ? std::fmin(std::atan(rho / Z), EXACT_MAX_FIELD_ANGLE) : EXACT_MAX_FIELD_ANGLE;
    const float g = lens.radius_of(theta) / rho;
    return image_point_t{X * g, Y * g};
}

// Source point of the pinhole point p under the rotation.
inline image_point_t rotate_and_project(const exact_lens_t &source, const image_point_t &p,
                                        const sample_rotation_t &rot) {
    const float f = source.f;
    const float X = rot.m[0][0] * p.x + rot.m[0][1] * p.y + rot.m[0][2] * f;
    const float Y = rot.m[1][0] * p.x + rot.m[1][1] * p.y + rot.m[1][2] * f;
    const float Z = rot.m[2][0] * p.x + rot.m[2][1] * p.y + rot.m[2][2] * f;
    return project(source, X, Y, Z);
}

// The exact mapping of output points to source points under one rotation:
// output lens (the channel's, or rectilinear with LDC on) and source lens.
struct exact_camera_t {
    exact_lens_t output;
    exact_lens_t source;

    image_point_t forward(float x, float y, const sample_rotation_t &rot) const {
        return rotate_and_project(source, back_project(output, x, y), rot);
    }

    // Where the search along an output column stands: the output row of the
    // last solution and the source rows per output row there.  The rows of
    // the horizontal grid are visited top to bottom, so each column's
    // previous solution is a close start for the next.
    struct column_search_t {
        float output_row;  // of the last solution
        float source_row;  // the row it met
        float slope;       // source rows per output row there
        bool started;
    };

    // Source column at source row y of the output column x, under the
    // rotation of that row: the output point on column x whose source lies on
    // row y, found by secant steps of the forward mapping along the column
    // until the row is met to a quarter pixel (at most EXACT_COLUMN_STEPS
    // evaluations beyond the first two); the column is interpolated between
    // the last two evaluations.  A column's first search starts from the
    // exact inverse image of (x, y), which lies on the row already; the next
    // ones from the previous solution, carried to the new row along the
    // slope found there, so that most nodes take two evaluations.
    float column_at_row(float x, float y, const sample_rotation_t &rot,
                        column_search_t &search) const;
};

}  // namespace eis

#endif  // EIS_GEOMETRY_EXACT_GEOMETRY_H
