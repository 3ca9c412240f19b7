/*
 * Turns image positions into directions and back through one of three lens models, and works out
 * when a given image row was exposed. The constructor derives the focal length, centre, scales and
 * timing from the scenario once; the remaining methods only read them. ray and project are
 * opposite paths that share the centre and lens: one goes through angle_of_radius, the other
 * through radius_of_angle, so a change to either lens formula needs the matching change in its
 * partner. The free functions supply the rotation between camera rays and world directions.
 */
#include "camera.h"

#include <algorithm>
#include <cmath>

namespace eis_sim {

Mat3 attitude_matrix(const Angles &a) {
    // Yaw and roll enter negated, pitch does not. With a yaw of +90 degrees, sy is -1 and the
    // forward ray (0, 0, 1) becomes (-1, 0, 0), which is left.
    const double cy = std::cos(-a.yaw), sy = std::sin(-a.yaw);
    const double cp = std::cos(a.pitch), sp = std::sin(a.pitch);
    const double cr = std::cos(-a.roll), sr = std::sin(-a.roll);
    const Mat3 ry = {{{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}}};
    const Mat3 rx = {{{1, 0, 0}, {0, cp, -sp}, {0, sp, cp}}};
    const Mat3 rz = {{{cr, -sr, 0}, {sr, cr, 0}, {0, 0, 1}}};
    auto mm = [](const Mat3 &p, const Mat3 &q) {
        Mat3 r{};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                for (int k = 0; k < 3; ++k) r[i][j] += p[i][k] * q[k][j];
        return r;
    };
    // A ray is rolled first, then pitched, then yawed. Rotations do not commute, so the order is
    // part of the convention.
    return mm(mm(ry, rx), rz);
}

Vec3 mul(const Mat3 &m, const Vec3 &v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

// For a rotation the transpose is the inverse, so this undoes mul with the same attitude matrix.
Vec3 mul_transposed(const Mat3 &m, const Vec3 &v) {
    return {m[0][0] * v[0] + m[1][0] * v[1] + m[2][0] * v[2], m[0][1] * v[0] + m[1][1] * v[1] + m[2][1] * v[2],
            m[0][2] * v[0] + m[1][2] * v[1] + m[2][2] * v[2]};
}

Camera::Camera(const Scenario &s)
    : frame_start_(s.frame_start_s), frame_exposure_(s.frame_exposure_s), frame_readout_(s.frame_readout_s) {
    const double px = static_cast<float>(s.bin_x * s.cell_x_um);
    const double py = static_cast<float>(s.bin_y * s.cell_y_um);
    // One focal length serves both axes, the mean of the horizontal and vertical values: 4000 um
    // over cells of 2 and 4 um gives (2000 + 1000) / 2 = 1500 pixels.
    f_ = (s.focal_length_um / px + s.focal_length_um / py) * 0.5;
    // The library's optical centre is a whole pixel (an odd size rounds down).
    const int mid_x = s.premain_width / 2;
    const int mid_y = s.premain_height / 2;
    cx_ = mid_x;
    cy_ = mid_y;
    grid_scale_x_ = static_cast<double>(s.eis_width) / s.output_width;
    grid_scale_y_ = static_cast<double>(s.eis_height) / s.output_height;
    out_w_ = s.output_width;
    out_h_ = s.output_height;
    frame_time_ = 1.0 / s.frame_rate;
    vblank_ = s.vblank_ms * 1e-3;
    // What the library's line time says; a binned sensor reads out over
    // the whole readout, as the library models it.
    told_line_time_ = s.line_time_ms > 1e-6 ? s.line_time_ms * 1e-3 : (frame_time_ - vblank_) / s.vin_height;
    // The sensor's own readout, which the library may have been told wrong.
    line_time_ = s.true_readout_ms > 1e-6 ? s.true_readout_ms * 1e-3 / s.vin_height : told_line_time_;
    lines_ = s.vin_height;
    shutter_ = s.shutter_ms * 1e-3;
    exposure_point_ = s.exposure_point;
    lines_per_row_ = static_cast<double>(s.vin_height) / s.premain_height;
    global_shutter_ = s.sensor_mode == EIS_SENSOR_GLOBAL_SHUTTER_LINEAR;
    // A long focal length wins even when a radius table is given. The table needs two entries,
    // because both lookups interpolate between neighbours.
    if (s.focal_length_um > 35000) {
        lens_ = LensKind::rectilinear;
    } else if (s.radius_table.size() >= 2) {
        lens_ = LensKind::radius_table;
        table_ = s.radius_table;
        // The entries span half the field of view evenly: 120 degrees and 61 entries give 60 / 60
        // = 1 degree per step.
        table_step_rad_ = (s.fov_deg * 0.5 / static_cast<double>(table_.size() - 1)) * M_PI / 180.0;
    } else {
        lens_ = LensKind::equidistant;
    }
}

double Camera::radius_of_angle(double theta) const {
    switch (lens_) {
        case LensKind::rectilinear: return f_ * std::tan(theta);
        case LensKind::equidistant: return f_ * theta;
        case LensKind::radius_table: {
            const double u = theta / table_step_rad_;
            const size_t n = table_.size();
            // A negative u is raised to 0 before the unsigned cast, and k stops at the last
            // segment, so angles beyond the table continue along that segment's slope.
            size_t k = std::min(static_cast<size_t>(std::max(u, 0.0)), n - 2);
            return table_[k] + (table_[k + 1] - table_[k]) * (u - static_cast<double>(k));
        }
    }
    return 0.0;
}

double Camera::angle_of_radius(double r) const {
    switch (lens_) {
        case LensKind::rectilinear: return std::atan(r / f_);
        case LensKind::equidistant: return r / f_;
        case LensKind::radius_table: {
            const size_t n = table_.size();
            // Finds the segment by walking outwards, which relies on radii that do not decrease.
            size_t k = 0;
            while (k + 2 < n && r > table_[k + 1]) ++k;
            const double span = table_[k + 1] - table_[k];
            // A flat segment would divide by zero; its starting angle is used instead.
            const double u = span > 0 ? (r - table_[k]) / span : 0.0;
            return (static_cast<double>(k) + u) * table_step_rad_;
        }
    }
    return 0.0;
}

Vec3 Camera::ray(double x, double y) const {
    const double dx = x - cx_, dy = y - cy_;
    const double r = std::hypot(dx, dy);
    // At the centre theta / r has no direction to scale, so the optical axis is returned.
    if (r < 1e-12) return {0.0, 0.0, 1.0};
    const double theta = angle_of_radius(r);
    // Scales (dx, dy) to length sin(theta), giving a unit ray. Equidistant with f_ = 1000 and an
    // offset of (300, 400): r = 500, theta = 0.5, ray about (0.288, 0.384, 0.878).
    const double s = std::sin(theta) / r;
    return {dx * s, dy * s, std::cos(theta)};
}

bool Camera::project(const Vec3 &d, double &x, double &y) const {
    const double rxy = std::hypot(d[0], d[1]);
    const double theta = std::atan2(rxy, d[2]);
    // The tangent has no valid image at or past 90 degrees. x and y are left untouched on this
    // return.
    if (lens_ == LensKind::rectilinear && !(d[2] > 1e-9)) return false;
    if (rxy < 1e-15) {
        x = cx_;
        y = cy_;
        return true;
    }
    const double r = radius_of_angle(theta);
    x = cx_ + d[0] / rxy * r;
    y = cy_ + d[1] / rxy * r;
    return true;
}

double Camera::row_time(int frame, double y) const {
    // Batch j covers [j T, (j + 1) T); the first line is read out vblank
    // after its start and each line a line time later; the exposure ends at
    // the readout.
    const double line = global_shutter_ ? 0.0 : y * lines_per_row_;
    if (!frame_start_.empty()) {
        // A recorded frame: its first row's exposure starts at its stamp,
        // and its own readout sets the line time where it was measured.
        const size_t j = std::min(static_cast<size_t>(std::max(frame, 0)), frame_start_.size() - 1);
        // The exposure list is indexed by the clamped frame number, so it must be as long as the
        // list of start stamps.
        const double exposure = frame_exposure_[j];
        const double lt = frame_readout_.empty() ? line_time_ : frame_readout_[j] / lines_;
        return frame_start_[j] + exposure + line * lt - exposure * (1.0 - exposure_point_);
    }
    const double readout = frame * frame_time_ + vblank_ + line * line_time_;
    return readout - shutter_ * (1.0 - exposure_point_);
}

void Camera::crop_source(double xo, double yo, double &x, double &y) const {
    x = cx_ + (xo - out_w_ * 0.5) * grid_scale_x_;
    y = cy_ + (yo - out_h_ * 0.5) * grid_scale_y_;
}

}  // namespace eis_sim
