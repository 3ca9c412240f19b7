// Camera-model operations: rotations as tangent additions, the lens models
// and the field angle of a radius through the inverse look-up table.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "geometry/camera_model.h"

namespace {

using eis::lens_lut_t;
using eis::lens_model_t;

constexpr float kF = 1500.0f;

TEST(CameraRotation, PitchAndYawAddToTheFieldAngleAndInvert) {
    for (double pitch : {-0.05, 0.0, 0.03}) {
        for (double yaw : {-0.04, 0.02}) {
            const auto rot =
                eis::make_rotation(kF, std::tan(static_cast<float>(pitch)),
                                   std::tan(static_cast<float>(yaw)), 0.0f, 1.0f, 0.0f);
            for (float p : {-700.0f, -1.0f, 0.0f, 450.0f}) {
                const double angle = std::atan(p / kF);
                EXPECT_NEAR(eis::pitch_rotate(p, rot), kF * std::tan(angle + pitch), 2e-3);
                EXPECT_NEAR(eis::yaw_rotate(p, rot), kF * std::tan(angle - yaw), 2e-3);
                EXPECT_NEAR(eis::inverse_yaw(p, rot), kF * std::tan(angle + yaw), 2e-3);
                EXPECT_NEAR(eis::inverse_pitch(eis::pitch_rotate(p, rot), rot), p, 2e-3);
                EXPECT_NEAR(eis::inverse_yaw(eis::yaw_rotate(p, rot), rot), p, 2e-3);
            }
        }
    }
}

TEST(CameraLens, EquidistantDistortionAndUndistortionInvertEachOther) {
    const lens_model_t lens{kF, true, nullptr};
    for (auto [a, b] :
         {std::pair{300.0f, -200.0f}, std::pair{-900.0f, 500.0f}, std::pair{0.0f, 0.0f}}) {
        const eis::undistorted_t u = eis::undistort(lens, a, b);
        EXPECT_NEAR(eis::distort(lens, u.a, u.b), a, 1e-3);
        EXPECT_NEAR(eis::distort(lens, u.b, u.a), b, 1e-3);
        const double r = std::hypot(a, b);
        if (r > 0) {
            EXPECT_NEAR(std::hypot(u.a, u.b), kF * std::tan(r / kF), 1e-2);
            EXPECT_NEAR(u.m, kF * std::tan(r / kF) / r, 1e-5);
        } else {
            EXPECT_EQ(u.m, 0.0f);  // the centre stays put
        }
    }
}

// Inverse table of a lens with 0.1 degree per pixel: entry r holds
// r * 0.0017453292 radians for r = 0 ... 600.
struct lut_fixture {
    std::vector<double> angles;
    lens_lut_t lut{};
    lut_fixture() : angles(601) {
        for (size_t r = 0; r < angles.size(); ++r)
            angles[r] = static_cast<double>(r) * 0.0017453292;
        lut.lut_mode = 1;
        lut.lut_angle.table = angles.data();
        lut.lut_angle.total = 601;
    }
};

TEST(LutAngleOfRadius, InterpolatesInsideAndExtrapolatesBeyondTheTable) {
    lut_fixture f;
    const double last = f.angles[600];
    struct {
        float r;
        double theta;
    } cases[] = {
        {10.5f, 10.5 * 0.0017453292},
        {599.25f, 599.25 * 0.0017453292},  // the last pair still interpolates
        {600.0f, 601.0 * last / 601.0},    // from the last entry on: extrapolation
        {700.0f, 701.0 * last / 601.0},
        {700.9f, 701.0 * last / 601.0},  // whole pixels only beyond the table
        {5000.0f, 5001.0 * last / 601.0},
        {-10.5f, -10.5 * 0.0017453292},  // a negative radius gives a negative angle
    };
    for (const auto &c : cases) {
        EXPECT_NEAR(eis::lut_angle_of_radius(f.lut, c.r), c.theta,
                    2e-6 * (1.0 + std::fabs(c.theta)))
            << "r = " << c.r;
    }
    // Not clamped: beyond the table the angle keeps growing.
    EXPECT_GT(eis::lut_angle_of_radius(f.lut, 900.0f), eis::lut_angle_of_radius(f.lut, 700.0f));
}

TEST(LutAngleOfRadius, FieldAngleUsesTheTableOnlyWhenItHasEntries) {
    lut_fixture f;
    const lens_model_t with_lut{kF, true, &f.lut};
    EXPECT_NEAR(eis::field_angle(with_lut, 700.0f), 701.0 * f.angles[600] / 601.0, 1e-6);

    // An empty inverse table holds no angle: the lens is taken as equidistant
    // instead of reading before the table.
    f.lut.lut_angle.total = 0;
    EXPECT_FLOAT_EQ(eis::field_angle(with_lut, 700.0f), 700.0f / kF);

    const lens_model_t equidistant{kF, true, nullptr};
    EXPECT_FLOAT_EQ(eis::field_angle(equidistant, 300.0f), 300.0f / kF);
}

}  // namespace
