// Rotations of the camera: unit quaternions, matrices and the three angles
// of motion.h.
//
// An attitude turns camera-frame rays (X right, Y down, Z forward) into world
// directions.  Its three angles make R = Ry(-yaw) * Rx(pitch) * Rz(-roll)
// (camera.h); an angular rate or a small turn is a rotation vector in the
// camera frame, and in the senses of the gyro axes that is
//     camera vector = (pitch, -yaw, -roll).
// Rates are body rates: the attitude after a turn d is R * exp(d), so the
// gyro's samples multiply onto the attitude from the right.
#ifndef EIS_SIM_ROTATION_H
#define EIS_SIM_ROTATION_H

#include <array>

namespace eis_sim {

// Attitude angles in radians, in the senses of motion.h.
struct Angles {
    double yaw = 0.0;
    double pitch = 0.0;
    double roll = 0.0;
};

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

struct Quat {
    double w = 1.0, x = 0.0, y = 0.0, z = 0.0;
};

Quat operator*(const Quat &a, const Quat &b);
Quat conjugate(const Quat &q);
Quat normalised(const Quat &q);
// exp and log: a rotation vector (axis times angle, radians) and back; the
// log's angle is at most pi.
Quat quat_of_rotation_vector(const Vec3 &v);
Vec3 rotation_vector(const Quat &q);
// The shorter arc from a (u = 0) to b (u = 1).
Quat slerp(const Quat &a, const Quat &b, double u);

Mat3 matrix_of(const Quat &q);
Quat quat_of_matrix(const Mat3 &m);
Quat quat_of_angles(const Angles &a);
// The angles of an attitude matrix: yaw and roll in (-pi, pi], pitch in
// [-pi/2, pi/2].
Angles angles_of_matrix(const Mat3 &m);
// Moves each angle of `a` by whole turns to the one nearest `previous`, so a
// series of attitudes reads without jumps of 360 degrees.
Angles unwrap_near(const Angles &a, const Angles &previous);

// A turn in the gyro axes' senses (yaw, pitch, roll, radians) as a camera
// rotation vector, and back.
Vec3 camera_vector_of(const Angles &turn);
Angles turn_of_camera_vector(const Vec3 &v);

// The body turn from attitude a to attitude b: conj(a) * b as yaw, pitch and
// roll (radians), the shorter way round.
Angles body_turn(const Quat &a, const Quat &b);

}  // namespace eis_sim

#endif
