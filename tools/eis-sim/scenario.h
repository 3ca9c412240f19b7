// What a run simulates: the camera (sensor, pipeline geometry, timing, lens),
// the library's set-up (filter mode and scales, LDC, calculation mode), the
// gyro and the motion.  Defaults give a 1920x1080 rolling-shutter camera at
// 30 fps with a 1 kHz gyro, stabilised into a 1728x976 window.
#ifndef EIS_SIM_SCENARIO_H
#define EIS_SIM_SCENARIO_H

#include <cstdint>
#include <string>
#include <vector>

#include "eis.h"
#include "motion.h"

namespace eis_sim {

struct Scenario {
    // Sensor and pipeline.  premain is the image the warp reads (the VIN of
    // the library), output the final picture, eis_output the stabilised
    // window inside premain.
    int vin_width = 1920, vin_height = 1080;
    int bin_x = 1, bin_y = 1;
    double cell_x_um = 2.0, cell_y_um = 2.0;
    int premain_width = 1920, premain_height = 1080;
    int output_width = 1920, output_height = 1080;
    int eis_width = 1728, eis_height = 976;

    // Timing (rolling shutter).  line_time_ms 0: (frame time - vblank) / lines.
    double frame_rate = 30.0;
    double vblank_ms = 3.0;
    double shutter_ms = 2.0;
    double line_time_ms = 0.0;
    int sensor_mode = EIS_SENSOR_ROLLING_SHUTTER_LINEAR;
    // Which moment of a row's exposure its picture shows: 0 start, 0.5 the
    // middle (the light-weighted centre, default), 1 the readout.
    double exposure_point = 0.5;

    // Lens.  Equidistant (r = f * angle) unless a radius table is given
    // (radius in pixels per radius_step_deg degrees of field angle, used with
    // the library's LUT mode) or the focal length exceeds 35 mm
    // (rectilinear), the same switches as the library's camera model.
    int focal_length_um = 3000;
    float fov_deg = 73.34f;  // what the focal length gives over the sensor's width
    std::vector<float> radius_table;
    bool ldc = false;

    // Gyro.
    int gyro_rate = 1000;
    double gyro_lsb = 16.4;
    int gyro_offset[3] = {12, -7, 5};      // true zero-rate offsets: x, y, z counts
    int gyro_offset_error[3] = {0, 0, 0};  // set-up offsets minus the true ones
    // A rate error of the sensor that the set-up does not know of, in
    // degrees per second (finer than a count): gyro.offset_error_dps, one
    // value for every axis or three.
    double gyro_offset_error_dps[3] = {0.0, 0.0, 0.0};
    double gyro_noise_dps = 0.02;
    int axis_sign[3] = {1, 1, 1};
    int gyro_sample_offset = 0;

    // Library set-up.  filter_mode is a library filter_mode or kFilterSmooth.
    int filter_mode = EIS_FILTER_ACTION;
    int smooth_corner_chz = 0;  // corner of the smoothing filter, 0.01 Hz; 0: library default
    int pitch_filter_scale = 0, yaw_filter_scale = 0, rotate_filter_scale = 0;  // 0: library default
    int warp_calc_mode = EIS_WARP_CALC_HALF_GRID_THREADS;
    int axis_bypass = 0;
    int margin_ratio_percent = 0;  // 0: library default
    // EIS_FLAG_EXPOSURE_CENTRE: the library moves each frame's gyro window
    // later by half the shutter, so rows are tied to the middle of their
    // exposure.
    bool exposure_centre = false;
    // EIS_FLAG_EXACT_GEOMETRY: the library's exact rotation geometry.
    bool exact_geometry = false;

    // Motion: a preset name or "replay" with log_path.
    std::string motion = "handheld";
    double duration_s = 3.0;
    PresetOptions preset;
    std::string log_path;
    std::string log_orientation;     // overrides the log's own
    std::string log_columns;         // text logs: "T,X,Y,Z" names or column numbers
    std::string log_time_unit;       // text logs: s, ms, us, ns; "": detected
    std::string log_gyro_unit;       // text logs: rad/s, deg/s; "": from the header
    double log_start_s = 0.0;        // the part of the log replayed starts here
    std::string log_bias = "still";  // where a log's bias comes from: still, mean, none (gyro_bias.h)

    // The simulated camera's true timing where it differs from what the
    // library is told: the gyro's samples lag the picture by the latency
    // (each carries the motion of that much earlier), the sensor reads a
    // frame out in the true readout (0: as the line time says), and the
    // gyro's clock runs fast by the rate error.  All 0: the camera is what
    // the set-up describes.
    double true_gyro_latency_ms = 0.0;
    double true_readout_ms = 0.0;
    double true_gyro_rate_error_percent = 0.0;

    // Frames as a recording timed them (--frame-timing, frame_timing.h):
    // per frame the start of the first row's exposure (seconds from the
    // start of the run), the exposure and the readout (empty: the line
    // time).  Empty: a frame every 1 / frame_rate with shutter_ms.  The
    // library is told each frame's exposure as its shutter time.
    std::string frame_timing_path;
    std::vector<double> frame_start_s, frame_exposure_s, frame_readout_s;

    // Report.
    int contact_frames = 6;
    bool png_sequence = false;
    int preview_scale = 4;
    double gif_seconds = 3.0;  // length of motion.gif; 0: none
    double trend_sigma_s = 0.2;
    double warmup_s = 0.3;
    double band_hz[2] = {0.5, 20.0};  // the shake band (shake_band.h)
};

// Reads a scenario file (JSON).  Keys are grouped as "sensor", "timing",
// "lens", "gyro", "library", "motion" and "report" with the field names of
// Scenario; unknown keys are an error.  Throws std::runtime_error.
Scenario load_scenario(const std::string &path, const Scenario &base = {});
Scenario parse_scenario(const std::string &json_text, const Scenario &base = {});
// Refuses a scenario the simulator cannot run or measure, with a message
// naming the field: sizes outside 1..16384, non-positive cells, bins, lsb or
// rates, a frame holding more gyro samples than one statistics buffer, a shutter
// longer than the frame, a run too short to measure or too long to hold, and
// values that do not fit the set-up record's fields.  Values the library
// itself judges (focal length, blanking, line time, image size relations,
// mode values within their bits) are left to it, so its refusals and drops
// stay visible.  Throws std::runtime_error.
constexpr int kMaxImageSide = 16384;
constexpr int kMaxFrames = 36000;
void check_scenario(const Scenario &s);
// The scenario as JSON (for the report).
std::string scenario_to_json(const Scenario &s);

// The filter choice that selects the library's smoothing filter
// (EIS_FLAG_SMOOTH_FILTER over filter mode 0); outside the 5 bits of a
// library filter_mode, so it names no mode of its own.  Scenario files and
// options call it "smooth".
constexpr int kFilterSmooth = 32;
// "smooth" or a number 0 to 31; throws std::runtime_error otherwise.
int parse_filter_mode(const std::string &text);
// The name parse_filter_mode reads back: "smooth" or the number.
std::string filter_mode_name(int mode);

// The lens and the field of view: the horizontal field of view of the
// sensor (vin_width pixels of bin_x * cell_x_um) that the focal length gives
// with the camera model (equidistant, rectilinear above 35 mm), and the
// focal length (um) that gives a field of view of fov_deg.  A scenario
// file giving lens.fov_deg without a radius table sets the focal length
// from it, or is refused when its focal length says otherwise by more than
// 1 %.
double horizontal_fov_deg(const Scenario &s);
int focal_length_for_fov(const Scenario &s);

// Effective bias windows (library defaults for 0): pitch, yaw, rotate.
int effective_filter_scale(const Scenario &s, int axis);

// The library's set-up record for the scenario; callbacks and table buffers
// are filled in by the run.
eis_setup_t build_setup(const Scenario &s);

// The scenario's lens table and the library's scratch for it, which the
// set-up record points into and so must outlive the set-up.
struct LensTable {
    std::vector<float> radius;
    std::vector<double> mem;
};
// Points the set-up at the scenario's radius table when it has two entries or
// more (the lens table mode), with its scratch, both kept in table.
void attach_lens_table(const Scenario &s, eis_setup_t &setup, LensTable &table);

}  // namespace eis_sim

#endif
