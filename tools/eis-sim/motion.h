// Camera motion with a known ground truth.
//
// The true attitude of the camera is three small angles in radians, in the
// simulator's convention (see camera.h for the rotation they make):
//   yaw    positive = the camera pans to the left (about its up axis),
//   pitch  positive = the camera tilts up (about its right axis),
//   roll   positive = the camera rolls counter-clockwise as seen from behind
//          it, its right side going up (about its backward axis).
// The gyro axes that drive the library's rotate, pitch and yaw (gyro_x,
// gyro_y, gyro_z) measure the rates of roll, pitch and yaw, so the gyro
// frame is x backward, y right, z up: a right-handed frame.  These are the
// senses in which the library's camera model moves the source point, and the
// closed-loop tests check them axis by axis (GyroModel::axis_sign flips one).
#ifndef EIS_SIM_MOTION_H
#define EIS_SIM_MOTION_H

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "eis.h"
#include "rotation.h"

namespace eis_sim {

enum Axis { kYaw = 0, kPitch = 1, kRoll = 2 };

double angle_of(const Angles &a, int axis);
void set_angle(Angles &a, int axis, double value);

class Motion {
public:
    virtual ~Motion() = default;
    // Attitude at time t (seconds from the start of the run) as three
    // angles: for synthetic motion exactly the angles of orientation(t); for
    // a recorded log its rates integrated axis by axis, which agree with
    // orientation(t) only while the turns stay small.
    virtual Angles at(double t) const = 0;
    // The true attitude: what the probes, the pictures and the gyro samples
    // are made from.
    virtual Quat orientation(double t) const { return quat_of_angles(at(t)); }
    // A constant rate error of the sensor (rad/s on gyro_x, gyro_y, gyro_z)
    // that is part of the gyro samples but not of the true attitude: the
    // bias a recorded log carries, given back so the library sees the log's
    // rates as they were recorded.
    virtual std::array<double, 3> sensor_bias() const { return {0.0, 0.0, 0.0}; }
    // Where sensor_bias() comes from, for the report.
    virtual std::string sensor_bias_source() const { return "none: the motion is synthetic, its attitude known"; }
};

// A sum of sinusoids and steady rates per axis.
struct SineTerm {
    int axis = kYaw;
    double amplitude = 0.0;  // radians
    double frequency = 0.0;  // Hz
    double phase = 0.0;      // radians
};

class SyntheticMotion : public Motion {
public:
    std::vector<SineTerm> terms;
    Angles rate;    // steady rate per axis, rad/s
    Angles offset;  // attitude the motion moves about, radians
    // Above 0: the steady rates move for this many seconds, then hold as
    // long, and again (a pan that starts and stops); 0: they never stop.
    double move_hold_s = 0.0;
    Angles at(double t) const override;
};

// Options of the synthetic presets; a value below 0 takes the preset's
// default.
struct PresetOptions {
    double amplitude_deg = -1.0;  // main shake amplitude
    double frequency_hz = -1.0;   // main shake frequency
    double pan_deg_s = -1.0;      // steady pan rate (pan)
    uint32_t seed = 1;
};

// "handheld", "walking", "vibration", "pan", "pan-stop", "rig",
// "slow-pitch", "slow-yaw", "slow-roll", "running"; nullptr for another
// name.
std::unique_ptr<SyntheticMotion> make_preset(const std::string &name, const PresetOptions &options);
const std::vector<std::string> &preset_names();

// One sinusoid of amplitude_rad on one axis: the shake of the sweep.
std::unique_ptr<SyntheticMotion> make_single_axis_sine(int axis, double amplitude_rad, double frequency_hz);

// Turns the true motion into raw gyro samples as a driver reads them.
struct GyroModel {
    int rate_hz = 1000;
    double lsb = 16.4;              // counts per degree per second
    int16_t offset[3] = {0, 0, 0};  // true zero-rate offsets: gyro_x, gyro_y, gyro_z
    double noise_dps = 0.0;         // white rate noise, degrees per second RMS
    int axis_sign[3] = {1, 1, 1};   // sign of roll, pitch, yaw in gyro_x, gyro_y, gyro_z
    // A rate error the set-up's offsets do not know of (degrees per second),
    // finer than one count: a miscalibrated or drifting sensor.
    double rate_error_dps[3] = {0.0, 0.0, 0.0};
    uint32_t seed = 7;
};

// Sample k is taken at k / rate_hz seconds and carries the mean body rate
// over the interval before it (the turn between the attitudes at the two
// sample times, divided by the interval), so the samples multiplied onto the
// attitude give it back at the sample times; the motion's sensor bias and
// the rate error are added, and counts are rounded to 16 bits.
std::vector<eis_gyro_sample_t> synthesize_gyro(const Motion &motion, const GyroModel &model, double duration_s);

}  // namespace eis_sim

#endif
