#include "rotation.h"

#include <algorithm>
#include <cmath>

namespace eis_sim {

Quat operator*(const Quat &a, const Quat &b) {
    return {a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Quat conjugate(const Quat &q) { return {q.w, -q.x, -q.y, -q.z}; }

Quat normalised(const Quat &q) {
    const double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (!(n > 0.0)) return {};
    return {q.w / n, q.x / n, q.y / n, q.z / n};
}

Quat quat_of_rotation_vector(const Vec3 &v) {
    const double angle = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    // sin(a / 2) / a tends to 1/2; its series keeps small turns exact.
    const double k = angle > 1e-8 ? std::sin(0.5 * angle) / angle : 0.5 - angle * angle / 48.0;
    return {std::cos(0.5 * angle), v[0] * k, v[1] * k, v[2] * k};
}

Vec3 rotation_vector(const Quat &q_in) {
    // q and -q are the same rotation; the one with w >= 0 gives the angle
    // of at most pi.
    Quat q = normalised(q_in);
    if (q.w < 0.0) q = {-q.w, -q.x, -q.y, -q.z};
    const double s = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    const double angle = 2.0 * std::atan2(s, q.w);
    const double k = s > 1e-12 ? angle / s : 2.0;
    return {q.x * k, q.y * k, q.z * k};
}

Quat slerp(const Quat &a, const Quat &b_in, double u) {
    Quat b = b_in;
    if (a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z < 0.0) b = {-b.w, -b.x, -b.y, -b.z};
    const Vec3 d = rotation_vector(conjugate(a) * b);
    return normalised(a * quat_of_rotation_vector({d[0] * u, d[1] * u, d[2] * u}));
}

Mat3 matrix_of(const Quat &q_in) {
    const Quat q = normalised(q_in);
    const double w = q.w, x = q.x, y = q.y, z = q.z;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

Quat quat_of_matrix(const Mat3 &m) {
    // Shepperd's choice of the largest component keeps the division safe.
    const double tr = m[0][0] + m[1][1] + m[2][2];
    Quat q;
    if (tr > 0.0) {
        const double s = 2.0 * std::sqrt(1.0 + tr);
        q = {0.25 * s, (m[2][1] - m[1][2]) / s, (m[0][2] - m[2][0]) / s, (m[1][0] - m[0][1]) / s};
    } else if (m[0][0] > m[1][1] && m[0][0] > m[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + m[0][0] - m[1][1] - m[2][2]);
        q = {(m[2][1] - m[1][2]) / s, 0.25 * s, (m[0][1] + m[1][0]) / s, (m[0][2] + m[2][0]) / s};
    } else if (m[1][1] > m[2][2]) {
        const double s = 2.0 * std::sqrt(1.0 + m[1][1] - m[0][0] - m[2][2]);
        q = {(m[0][2] - m[2][0]) / s, (m[0][1] + m[1][0]) / s, 0.25 * s, (m[1][2] + m[2][1]) / s};
    } else {
        const double s = 2.0 * std::sqrt(1.0 + m[2][2] - m[0][0] - m[1][1]);
        q = {(m[1][0] - m[0][1]) / s, (m[0][2] + m[2][0]) / s, (m[1][2] + m[2][1]) / s, 0.25 * s};
    }
    return normalised(q);
}

Quat quat_of_angles(const Angles &a) {
    // Ry(-yaw) * Rx(pitch) * Rz(-roll), each a turn about a camera axis.
    return quat_of_rotation_vector({0.0, -a.yaw, 0.0}) * quat_of_rotation_vector({a.pitch, 0.0, 0.0}) *
           quat_of_rotation_vector({0.0, 0.0, -a.roll});
}

Angles angles_of_matrix(const Mat3 &m) {
    // R = Ry(-yaw) Rx(pitch) Rz(-roll): its third column is
    // (cos p sin(-yaw), -sin p, cos p cos(-yaw)) and its second row
    // (cos p sin(-roll), cos p cos(-roll), -sin p).
    Angles a;
    a.pitch = std::asin(std::clamp(-m[1][2], -1.0, 1.0));
    a.yaw = -std::atan2(m[0][2], m[2][2]);
    a.roll = -std::atan2(m[1][0], m[1][1]);
    return a;
}

Angles unwrap_near(const Angles &a, const Angles &previous) {
    auto near = [](double v, double ref) { return v + 2.0 * M_PI * std::round((ref - v) / (2.0 * M_PI)); };
    return {near(a.yaw, previous.yaw), a.pitch, near(a.roll, previous.roll)};
}

Vec3 camera_vector_of(const Angles &t) { return {t.pitch, -t.yaw, -t.roll}; }

Angles turn_of_camera_vector(const Vec3 &v) { return {-v[1], v[0], -v[2]}; }

Angles body_turn(const Quat &a, const Quat &b) { return turn_of_camera_vector(rotation_vector(conjugate(a) * b)); }

}  // namespace eis_sim
