// The simulated camera: lens, optical centre, rolling-shutter timing and the
// rotation that the true attitude makes.
//
// Camera frame: X to the right, Y down, Z forward along the optical axis.
// Image coordinates are premain pixels, (0, 0) the top-left pixel; the
// optical centre is the middle of the premain image.  The attitude
// (motion.h) turns camera rays into world directions with
//     R = Ry(-yaw) * Rx(pitch) * Rz(-roll)
// (right-handed rotations about the camera axes X right, Y down, Z forward),
// so a positive yaw looks further left, a positive pitch looks up and a
// positive roll lifts the right side of the picture.
//
// These senses follow from the library's camera model: for an output point
// at azimuth a and elevation e (downward), it reads the source at about
// f tan(a + yaw) and f tan(e + pitch), rotated by the negated rotate filter
// output.  A camera that panned left by yaw sees a fixed world direction
// further right by that angle, so reading at a + yaw undoes a left pan;
// likewise for a tilt up (the world moves down) and for the roll.
#ifndef EIS_SIM_CAMERA_H
#define EIS_SIM_CAMERA_H

#include <array>

#include "motion.h"
#include "scenario.h"

namespace eis_sim {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

Mat3 attitude_matrix(const Angles &a);
Vec3 mul(const Mat3 &m, const Vec3 &v);
Vec3 mul_transposed(const Mat3 &m, const Vec3 &v);

enum class LensKind { equidistant, radius_table, rectilinear };

class Camera {
public:
    explicit Camera(const Scenario &s);

    // Focal length in premain pixels: the same formula as the library's,
    // without its wide-angle factor.
    double focal() const { return f_; }
    // Pixels per radian near the centre of the output image.
    double focal_out() const { return f_ / grid_scale_x_; }
    double cx() const { return cx_; }
    double cy() const { return cy_; }
    double grid_scale_x() const { return grid_scale_x_; }
    double grid_scale_y() const { return grid_scale_y_; }
    LensKind lens() const { return lens_; }
    double frame_time() const { return frame_time_; }
    // The frame's readout, first line to last, as the sensor does it and as
    // the library's line time says (seconds).
    double true_readout() const { return line_time_ * lines_; }
    double told_readout() const { return told_line_time_ * lines_; }

    // Image radius (pixels) of a field angle and back.
    double radius_of_angle(double theta) const;
    double angle_of_radius(double r) const;
    // Unit camera-frame ray of premain position (x, y) and back; project
    // returns false for a direction behind the lens model's reach.
    Vec3 ray(double x, double y) const;
    bool project(const Vec3 &d, double &x, double &y) const;

    // Time (seconds from the start of the run) whose attitude premain row y
    // of frame j shows.
    double row_time(int frame, double y) const;
    // The premain position that the unstabilised centre crop (EIS output
    // size, scaled to the output) reads for output coordinate (xo, yo).
    void crop_source(double xo, double yo, double &x, double &y) const;

private:
    double f_, cx_, cy_, grid_scale_x_, grid_scale_y_;
    double frame_time_, vblank_, line_time_, told_line_time_, lines_, shutter_, exposure_point_, lines_per_row_;
    bool global_shutter_;
    double out_w_, out_h_;
    LensKind lens_;
    std::vector<float> table_;
    std::vector<double> frame_start_, frame_exposure_, frame_readout_;  // a recording's frames, or empty
    double table_step_rad_ = 0.0;
};

}  // namespace eis_sim

#endif
