/*
 * Turns JSON text into a checked Scenario and the Scenario into the library's set-up record.
 * parse_scenario starts from a base, overwrites the fields the text names, brings focal length and
 * field of view into agreement, and ends in check_scenario, which throws std::runtime_error at the
 * first rule broken. build_setup and attach_lens_table then narrow the values into the record's
 * smaller fields without testing them again, so a Scenario filled in by other means needs
 * check_scenario first. to_json writes the same group and key names that parse_scenario reads, so
 * a new field has to be added on both sides.
 */
#include "scenario.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

namespace eis_sim {

using nlohmann::json;

namespace {

// Reads the members of one group; every key must be known.
class Group {
public:
    // A group missing from the file leaves obj_ an empty object, so later reads find nothing and
    // the caller's fields keep the values they had. The contains test has to come first, because
    // indexing a const json by an absent key is undefined.
    Group(const json &root, const char *name) : name_(name) {
        if (root.contains(name)) {
            if (!root[name].is_object())
                throw std::runtime_error(std::string("scenario: \"") + name + "\" must be an object");
            obj_ = root[name];
        }
    }
    // True when the key was given.
    template <class T>
    bool get(const char *key, T &out) {
        // Records the key as an accepted one. finish() compares the file's keys with this list, so
        // a field must be read before finish() is called or its key is refused as unknown.
        known_.push_back(key);
        if (!obj_.contains(key)) return false;
        try {
            // A value of the wrong kind, such as a string for a number, throws inside the JSON
            // library. It is rethrown with group and key in front, so the message reads like
            // "scenario: timing.frame_rate: ...".
            out = obj_[key].get<T>();
        } catch (const json::exception &e) {
            throw std::runtime_error("scenario: " + name_ + "." + key + ": " + e.what());
        }
        return true;
    }
    // A filter mode: a number, or a filter's name ("smooth").
    void get_filter_mode(const char *key, int &out) {
        // The numeric path below goes through get(), which records the key a second time. That
        // does no harm, since finish() only asks whether a key is in the list.
        known_.push_back(key);
        if (!obj_.contains(key)) return;
        const json &v = obj_[key];
        if (v.is_string()) {
            // A string holding digits is accepted as well: "5" gives mode 5, while text that is
            // neither a number from 0 to 31 nor "smooth" throws.
            out = parse_filter_mode(v.get<std::string>());
            return;
        }
        get(key, out);
    }
    void get3(const char *key, int (&out)[3]) {
        // Seeded with the current values, so an absent key passes the length test below and writes
        // the same three numbers back. The test is needed because a vector takes a JSON array of
        // whatever length the file gives.
        std::vector<int> v(out, out + 3);
        get(key, v);
        if (v.size() != 3) throw std::runtime_error("scenario: " + name_ + "." + key + " needs three values");
        for (int i = 0; i < 3; ++i) out[i] = v[static_cast<size_t>(i)];
    }
    // A number for all three axes, or three numbers.
    void get3_or_one(const char *key, double (&out)[3]) {
        known_.push_back(key);
        if (!obj_.contains(key)) return;
        const json &v = obj_[key];
        // One number is spread over the axes, so 0.5 becomes 0.5, 0.5, 0.5, while [0.1, 0, -0.2]
        // sets them one by one.
        if (v.is_number()) {
            for (double &o : out) o = v.get<double>();
            return;
        }
        // The kinds are tested here before they are converted, so a wrong length and a wrong
        // element end in the same message. The array and length tests must stay ahead of the
        // indexing, which is undefined past the end of a const array.
        if (!v.is_array() || v.size() != 3 || !v[0].is_number() || !v[1].is_number() || !v[2].is_number())
            throw std::runtime_error("scenario: " + name_ + "." + key + " needs one number or three");
        for (size_t i = 0; i < 3; ++i) out[i] = v[i].get<double>();
    }
    void get2(const char *key, double (&out)[2]) {
        // Works as get3 does: the current pair is the starting value, so an absent key leaves it
        // as it was.
        std::vector<double> v(out, out + 2);
        get(key, v);
        if (v.size() != 2) throw std::runtime_error("scenario: " + name_ + "." + key + " needs two values");
        for (size_t i = 0; i < 2; ++i) out[i] = v[i];
    }
    // Call it after the last read of the group. A misspelt key such as "shuter_ms" would otherwise
    // be ignored and the run would quietly use the base value; here it throws as "unknown key
    // timing.shuter_ms".
    void finish() const {
        for (auto it = obj_.begin(); it != obj_.end(); ++it) {
            bool found = false;
            for (const auto &k : known_) found = found || k == it.key();
            if (!found) throw std::runtime_error("scenario: unknown key " + name_ + "." + it.key());
        }
    }

private:
    std::string name_;
    json obj_ = json::object();
    std::vector<std::string> known_;
};

// The list of group names accepted at the top level of a file. A new group must be added here too,
// or parse_scenario refuses the file before that group is read.
template <class Visit>
void visit_groups(Visit &&visit) {
    visit("sensor");
    visit("timing");
    visit("lens");
    visit("gyro");
    visit("library");
    visit("motion");
    visit("camera");
    visit("report");
}

// Takes the values as they stand and checks nothing. Array fields are copied into vectors, giving
// the JSON arrays that get3, get3_or_one and get2 expect on the way back.
json to_json(const Scenario &s) {
    json j;
    j["sensor"] = {{"vin_width", s.vin_width},
                   {"vin_height", s.vin_height},
                   {"bin_x", s.bin_x},
                   {"bin_y", s.bin_y},
                   {"cell_x_um", s.cell_x_um},
                   {"cell_y_um", s.cell_y_um},
                   {"premain_width", s.premain_width},
                   {"premain_height", s.premain_height},
                   {"output_width", s.output_width},
                   {"output_height", s.output_height},
                   {"eis_width", s.eis_width},
                   {"eis_height", s.eis_height}};
    j["timing"] = {{"frame_rate", s.frame_rate},   {"vblank_ms", s.vblank_ms},
                   {"shutter_ms", s.shutter_ms},   {"line_time_ms", s.line_time_ms},
                   {"sensor_mode", s.sensor_mode}, {"exposure_point", s.exposure_point}};
    j["lens"] = {{"focal_length_um", s.focal_length_um},
                 {"fov_deg", s.fov_deg},
                 {"radius_table", s.radius_table},
                 {"ldc", s.ldc}};
    j["gyro"] = {{"rate", s.gyro_rate},
                 {"lsb", s.gyro_lsb},
                 {"offset", std::vector<int>(s.gyro_offset, s.gyro_offset + 3)},
                 {"offset_error", std::vector<int>(s.gyro_offset_error, s.gyro_offset_error + 3)},
                 {"offset_error_dps", std::vector<double>(s.gyro_offset_error_dps, s.gyro_offset_error_dps + 3)},
                 {"noise_dps", s.gyro_noise_dps},
                 {"axis_sign", std::vector<int>(s.axis_sign, s.axis_sign + 3)},
                 {"sample_offset", s.gyro_sample_offset}};
    // Written as the word for the smoothing filter and as a number otherwise; get_filter_mode
    // reads both forms.
    j["library"] = {{"filter_mode", s.filter_mode == kFilterSmooth ? json("smooth") : json(s.filter_mode)},
                    {"smooth_corner_chz", s.smooth_corner_chz},
                    {"pitch_filter_scale", s.pitch_filter_scale},
                    {"yaw_filter_scale", s.yaw_filter_scale},
                    {"rotate_filter_scale", s.rotate_filter_scale},
                    {"warp_calc_mode", s.warp_calc_mode},
                    {"axis_bypass", s.axis_bypass},
                    {"margin_ratio_percent", s.margin_ratio_percent},
                    {"exposure_centre", s.exposure_centre},
                    {"exact_geometry", s.exact_geometry}};
    j["motion"] = {{"name", s.motion},
                   {"duration_s", s.duration_s},
                   {"amplitude_deg", s.preset.amplitude_deg},
                   {"frequency_hz", s.preset.frequency_hz},
                   {"pan_deg_s", s.preset.pan_deg_s},
                   {"seed", s.preset.seed},
                   {"log_path", s.log_path},
                   {"log_orientation", s.log_orientation},
                   {"log_columns", s.log_columns},
                   {"log_time_unit", s.log_time_unit},
                   {"log_gyro_unit", s.log_gyro_unit},
                   {"log_start_s", s.log_start_s},
                   {"log_bias", s.log_bias}};
    // Added only when a path is set. The per-frame start, exposure and readout vectors are not
    // written, so a scenario read back holds the path but no frame times.
    if (!s.frame_timing_path.empty()) j["timing"]["frame_timing"] = s.frame_timing_path;
    j["camera"] = {{"true_gyro_latency_ms", s.true_gyro_latency_ms},
                   {"true_readout_ms", s.true_readout_ms},
                   {"true_gyro_rate_error_percent", s.true_gyro_rate_error_percent}};
    j["report"] = {{"contact_frames", s.contact_frames},
                   {"png_sequence", s.png_sequence},
                   {"preview_scale", s.preview_scale},
                   {"gif_seconds", s.gif_seconds},
                   {"trend_sigma_s", s.trend_sigma_s},
                   {"warmup_s", s.warmup_s},
                   {"band_hz", std::vector<double>(s.band_hz, s.band_hz + 2)}};
    return j;
}

// The sensor fields a derived lens needs, refused before they are used.
void check_scenario_sizes(const Scenario &s) {
    // Asking whether the valid ranges hold, and negating the whole, also catches NaN, which fails
    // every comparison. The limits must stay equal to those in check_scenario: that call is what
    // throws, so a value refused only here would pass through and reach the lens arithmetic.
    if (!(s.vin_width >= 1 && s.vin_width <= kMaxImageSide && s.bin_x >= 1 && s.bin_x <= 64 && s.cell_x_um > 0.0 &&
          s.cell_x_um <= 1000.0 && s.fov_deg > 0.0f && s.fov_deg <= 360.0f))
        check_scenario(s);  // names the field
}

// Half the sensor's width in pixels of the library's focal length (its
// average of the two cell sizes is the x one for square cells).
double half_width_px(const Scenario &s) { return 0.5 * s.vin_width; }
// The pitch of a pixel after binning: 2 um cells with bin_x 2 make pixels of 4 um.
double pixel_um(const Scenario &s) { return s.bin_x * s.cell_x_um; }

}  // namespace

double horizontal_fov_deg(const Scenario &s) {
    // The focal length in pixels, which the half width can be divided by. With the defaults 3000
    // um over 2 um is 1500 pixels.
    const double f_px = s.focal_length_um / pixel_um(s);
    const double half = half_width_px(s);
    // The equidistant lens has r = f * angle, so the half angle is 960 / 1500 = 0.64 rad, or 73.34
    // degrees across. Above 35 mm it is r = f * tan(angle): 40000 um is 20000 pixels, and atan(960
    // / 20000) gives about 5.5 degrees across.
    const double angle = s.focal_length_um > 35000 ? std::atan(half / f_px) : half / f_px;
    return 2.0 * angle * 180.0 / M_PI;
}

// Inverts horizontal_fov_deg. Which lens model applies depends on the focal length being sought,
// so the equidistant answer is worked out first and replaced when it lies above the 35 mm limit.
// fov_deg must be above 0, because the half angle is a divisor; parse_scenario calls
// check_scenario_sizes beforehand for this.
int focal_length_for_fov(const Scenario &s) {
    const double half_angle = 0.5 * s.fov_deg * M_PI / 180.0;
    // Equidistant (r = f * angle) up to 35 mm, as the camera model switches.
    double f_um = half_width_px(s) / half_angle * pixel_um(s);
    // A field of 73.34 degrees gives about 3000 um and stays equidistant. One of 5 degrees gives
    // about 44003 um, over the limit, so the tangent form is used and gives 43975 um. The tangent
    // is only meaningful for a half angle below a right angle, hence the second test.
    if (f_um > 35000.0 && half_angle < M_PI / 2) f_um = half_width_px(s) / std::tan(half_angle) * pixel_um(s);
    // A tiny field of view gives an enormous length; the cap at 1e9 keeps the rounded value within
    // an int.
    return static_cast<int>(std::lround(std::min(f_um, 1e9)));
}

// Reads the groups in a fixed order. The lens step needs the sensor's width, binning and cell
// size, so the sensor group has to be read before it.
Scenario parse_scenario(const std::string &text, const Scenario &base) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception &e) {
        throw std::runtime_error(std::string("scenario: ") + e.what());
    }
    // An array or a bare number is valid JSON too, but it has no named groups to look up.
    if (!root.is_object()) throw std::runtime_error("scenario: the file must hold one JSON object");
    for (auto it = root.begin(); it != root.end(); ++it) {
        bool known = false;
        visit_groups([&](const char *g) { known = known || it.key() == g; });
        if (!known) throw std::runtime_error("scenario: unknown group " + it.key());
    }
    // Works on a copy, so keys the text leaves out keep the base's values, and an error part way
    // through leaves the base untouched.
    Scenario s = base;
    Group sensor(root, "sensor");
    sensor.get("vin_width", s.vin_width);
    sensor.get("vin_height", s.vin_height);
    sensor.get("bin_x", s.bin_x);
    sensor.get("bin_y", s.bin_y);
    sensor.get("cell_x_um", s.cell_x_um);
    sensor.get("cell_y_um", s.cell_y_um);
    sensor.get("premain_width", s.premain_width);
    sensor.get("premain_height", s.premain_height);
    sensor.get("output_width", s.output_width);
    sensor.get("output_height", s.output_height);
    sensor.get("eis_width", s.eis_width);
    sensor.get("eis_height", s.eis_height);
    sensor.finish();
    Group timing(root, "timing");
    timing.get("frame_rate", s.frame_rate);
    timing.get("vblank_ms", s.vblank_ms);
    timing.get("shutter_ms", s.shutter_ms);
    timing.get("line_time_ms", s.line_time_ms);
    timing.get("sensor_mode", s.sensor_mode);
    timing.get("exposure_point", s.exposure_point);
    // Written into reports; the frames themselves come from the file when
    // the command line names it.
    timing.get("frame_timing", s.frame_timing_path);
    timing.finish();
    Group lens(root, "lens");
    // These two flags say what this text gave, not what the base holds. They decide which of the
    // pair sets the lens, so a field of view given alone overrides the base's focal length.
    const bool focal_given = lens.get("focal_length_um", s.focal_length_um);
    const bool fov_given = lens.get("fov_deg", s.fov_deg);
    lens.get("radius_table", s.radius_table);
    lens.get("ldc", s.ldc);
    lens.finish();
    // A radius table spans half the field of view, so there the two say
    // different things; for the lens models of a focal length they must
    // agree, or the field of view sets the lens.  The field of view is then
    // the one the lens gives, so the scenario written into a report reads
    // back the same.
    if (s.radius_table.size() < 2) {
        // The full check runs only at the end, yet the lens arithmetic below already divides by
        // the pixel size and the angle, so those inputs are checked ahead of it.
        check_scenario_sizes(s);
        if (fov_given && !focal_given) s.focal_length_um = focal_length_for_fov(s);
        if (fov_given && focal_given) {
            const double implied = horizontal_fov_deg(s);
            // The margin is 1 % of the given value, which leaves room for rounded figures. With
            // 3000 um implying 73.34 degrees, 73 is accepted (0.34 off, 0.73 allowed) and 70 is
            // refused (3.34 off, 0.70 allowed).
            if (std::fabs(implied - s.fov_deg) > 0.01 * s.fov_deg) {
                char buf[320];
                std::snprintf(buf, sizeof buf,
                              "scenario: lens.fov_deg %g contradicts lens.focal_length_um %d, which gives a "
                              "horizontal field of view of %.1f degrees over the %d pixels of %g um; give one of them",
                              static_cast<double>(s.fov_deg), s.focal_length_um, implied, s.vin_width * s.bin_x,
                              s.cell_x_um);
                throw std::runtime_error(buf);
            }
        }
        // A focal length the library refuses is left to it, with the field
        // of view as given.
        if (s.focal_length_um >= 1 && horizontal_fov_deg(s) <= 360.0)
            s.fov_deg = static_cast<float>(horizontal_fov_deg(s));
    }
    Group gyro(root, "gyro");
    gyro.get("rate", s.gyro_rate);
    gyro.get("lsb", s.gyro_lsb);
    gyro.get3("offset", s.gyro_offset);
    gyro.get3("offset_error", s.gyro_offset_error);
    gyro.get3_or_one("offset_error_dps", s.gyro_offset_error_dps);
    gyro.get("noise_dps", s.gyro_noise_dps);
    gyro.get3("axis_sign", s.axis_sign);
    gyro.get("sample_offset", s.gyro_sample_offset);
    gyro.finish();
    Group lib(root, "library");
    lib.get_filter_mode("filter_mode", s.filter_mode);
    lib.get("smooth_corner_chz", s.smooth_corner_chz);
    lib.get("pitch_filter_scale", s.pitch_filter_scale);
    lib.get("yaw_filter_scale", s.yaw_filter_scale);
    lib.get("rotate_filter_scale", s.rotate_filter_scale);
    lib.get("warp_calc_mode", s.warp_calc_mode);
    lib.get("axis_bypass", s.axis_bypass);
    lib.get("margin_ratio_percent", s.margin_ratio_percent);
    lib.get("exposure_centre", s.exposure_centre);
    lib.get("exact_geometry", s.exact_geometry);
    lib.finish();
    Group motion(root, "motion");
    motion.get("name", s.motion);
    motion.get("duration_s", s.duration_s);
    motion.get("amplitude_deg", s.preset.amplitude_deg);
    motion.get("frequency_hz", s.preset.frequency_hz);
    motion.get("pan_deg_s", s.preset.pan_deg_s);
    motion.get("seed", s.preset.seed);
    motion.get("log_path", s.log_path);
    motion.get("log_orientation", s.log_orientation);
    motion.get("log_columns", s.log_columns);
    motion.get("log_time_unit", s.log_time_unit);
    motion.get("log_gyro_unit", s.log_gyro_unit);
    motion.get("log_start_s", s.log_start_s);
    motion.get("log_bias", s.log_bias);
    motion.finish();
    Group camera(root, "camera");
    camera.get("true_gyro_latency_ms", s.true_gyro_latency_ms);
    camera.get("true_readout_ms", s.true_readout_ms);
    camera.get("true_gyro_rate_error_percent", s.true_gyro_rate_error_percent);
    camera.finish();
    Group report(root, "report");
    report.get("contact_frames", s.contact_frames);
    report.get("png_sequence", s.png_sequence);
    report.get("preview_scale", s.preview_scale);
    report.get("gif_seconds", s.gif_seconds);
    report.get("trend_sigma_s", s.trend_sigma_s);
    report.get("warmup_s", s.warmup_s);
    report.get2("band_hz", s.band_hz);
    report.finish();
    // Left until all groups are read, because some rules join fields of different groups, such as
    // the gyro rate and the frame rate, or the run's length and the report's warm-up.
    check_scenario(s);
    return s;
}

void check_scenario(const Scenario &s) {
    auto refuse = [](const std::string &what) { throw std::runtime_error("scenario: " + what); };
    // The message is an ordinary argument and is built even when the test holds, so any conversion
    // inside it runs on a value that has not been accepted yet.
    auto need = [&](bool ok, const std::string &what) {
        if (!ok) refuse(what);
    };
    auto size_ok = [](int w, int h) { return w >= 1 && h >= 1 && w <= kMaxImageSide && h <= kMaxImageSide; };
    const std::string side = " must be 1 to " + std::to_string(kMaxImageSide) + " pixels";
    need(size_ok(s.vin_width, s.vin_height), "sensor.vin_width and vin_height" + side);
    need(size_ok(s.premain_width, s.premain_height), "sensor.premain_width and premain_height" + side);
    need(size_ok(s.output_width, s.output_height), "sensor.output_width and output_height" + side);
    need(size_ok(s.eis_width, s.eis_height), "sensor.eis_width and eis_height" + side);
    need(s.bin_x >= 1 && s.bin_y >= 1 && s.bin_x <= 64 && s.bin_y <= 64, "sensor.bin_x and bin_y must be 1 to 64");
    need(s.cell_x_um > 0.0 && s.cell_y_um > 0.0 && s.cell_x_um <= 1000.0 && s.cell_y_um <= 1000.0,
         "sensor.cell_x_um and cell_y_um must be above 0 and at most 1000");

    // NaN fails every comparison below, so it is refused with the range.
    need(s.frame_rate > 0.0 && s.frame_rate <= 1000.0, "timing.frame_rate must be above 0 and at most 1000 Hz");
    // The range test above must come first, since it keeps the divisor above 0. At 30 fps the
    // limit for shutter and readout is 33.33 ms.
    const double frame_ms = 1000.0 / s.frame_rate;
    need(s.shutter_ms >= 0.0 && s.shutter_ms <= frame_ms,
         "timing.shutter_ms must be 0 to the frame time (" + std::to_string(frame_ms) + " ms)");
    need(s.sensor_mode >= 0 && s.sensor_mode <= 7, "timing.sensor_mode must be 0 to 7");
    need(s.exposure_point >= 0.0 && s.exposure_point <= 1.0, "timing.exposure_point must be 0 to 1");

    // attach_lens_table sizes its scratch from the last radius and stores the entry count in 16
    // bits, so these limits bound the memory and keep the count from wrapping.
    for (float r : s.radius_table)
        need(r >= 0.0f && r <= 65534.0f, "lens.radius_table values must be 0 to 65534 pixels");
    need(s.radius_table.size() <= 65535, "lens.radius_table has more than 65535 entries");
    need(s.fov_deg > 0.0f && s.fov_deg <= 360.0f, "lens.fov_deg must be above 0 and at most 360");

    need(s.gyro_rate >= 1 && s.gyro_rate <= 100000, "gyro.rate must be 1 to 100000 Hz");
    // The driver hands one frame's samples in one statistics buffer.
    const double per_frame = std::ceil(s.gyro_rate / s.frame_rate - 1e-9);
    // Rounded up, because the samples do not divide evenly among frames: 1000 Hz at 30 fps is
    // 33.33, so some frames hold 34. The 1e-9 taken off above keeps a rounding error in an even
    // ratio, such as 1000 Hz at 25 fps, from counting a 41st sample.
    need(per_frame <= EIS_MAX_GYRO_SAMPLES,
         "gyro.rate / timing.frame_rate gives up to " + std::to_string(static_cast<long>(per_frame)) +
             " gyro samples per frame; one frame holds at most " + std::to_string(EIS_MAX_GYRO_SAMPLES));
    need(s.gyro_lsb > 0.0 && s.gyro_lsb <= 1e6, "gyro.lsb must be above 0 (counts per degree per second)");
    need(s.gyro_noise_dps >= 0.0 && s.gyro_noise_dps <= 1e4, "gyro.noise_dps must be 0 or more");
    for (int i = 0; i < 3; ++i) {
        need(s.axis_sign[i] == 1 || s.axis_sign[i] == -1, "gyro.axis_sign values must be 1 or -1");
        // build_setup stores offset plus error as a 16-bit count, so the sum is limited as well as
        // the offset: 32000 with an error of 1000 makes 33000, over 32767, and is refused.
        need(s.gyro_offset[i] >= INT16_MIN && s.gyro_offset[i] <= INT16_MAX &&
                 s.gyro_offset[i] + s.gyro_offset_error[i] >= INT16_MIN &&
                 s.gyro_offset[i] + s.gyro_offset_error[i] <= INT16_MAX,
             "gyro.offset and offset + offset_error must fit 16-bit counts");
    }
    for (double e : s.gyro_offset_error_dps)
        need(std::fabs(e) <= 1000.0, "gyro.offset_error_dps must be -1000 to 1000 degrees per second");
    // The set-up field is a signed byte; a value outside this range would change in the cast.
    need(s.gyro_sample_offset >= INT8_MIN && s.gyro_sample_offset <= INT8_MAX,
         "gyro.sample_offset must be -128 to 127");

    need((s.filter_mode >= 0 && s.filter_mode <= 31) || s.filter_mode == kFilterSmooth,
         "library.filter_mode must be 0 to 31 or \"smooth\"");
    // This limit and those down to the margin ratio follow the widths the values are narrowed to
    // in build_setup: 16 bits for the filter scales and 8 for the corner, the calculation mode and
    // the ratio. Widen one only together with its field.
    need(s.smooth_corner_chz >= 0 && s.smooth_corner_chz <= 255, "library.smooth_corner_chz must be 0 to 255");
    for (int v : {s.pitch_filter_scale, s.yaw_filter_scale, s.rotate_filter_scale})
        need(v >= 0 && v <= UINT16_MAX, "library filter scales must be 0 to 65535");
    need(s.warp_calc_mode >= 0 && s.warp_calc_mode <= 255, "library.warp_calc_mode must be 0 to 255");
    need(s.axis_bypass >= 0 && s.axis_bypass <= 7, "library.axis_bypass must be 0 to 7");
    need(s.margin_ratio_percent >= 0 && s.margin_ratio_percent <= 255, "library.margin_ratio_percent must be 0 to 255");

    // A latency beyond a frame or two is a wrong clock, not a delay.
    need(s.true_gyro_latency_ms >= -100.0 && s.true_gyro_latency_ms <= 100.0,
         "camera.true_gyro_latency_ms must be -100 to 100");
    need(s.true_readout_ms >= 0.0 && s.true_readout_ms <= frame_ms,
         "camera.true_readout_ms must be 0 to the frame time (" + std::to_string(frame_ms) + " ms)");
    need(s.true_gyro_rate_error_percent >= -10.0 && s.true_gyro_rate_error_percent <= 10.0,
         "camera.true_gyro_rate_error_percent must be -10 to 10");
    {
        // A gyro clock that runs fast puts more samples in a frame than gyro.rate suggests, so the
        // buffer limit is tested again at the true rate. At 1000 Hz, 30 fps and 10 percent fast,
        // 1100 / 30 = 36.67 means up to 37 samples where the nominal rate gives 34.
        const double fast = std::ceil(s.gyro_rate * (1.0 + s.true_gyro_rate_error_percent / 100.0) / s.frame_rate);
        need(fast <= EIS_MAX_GYRO_SAMPLES,
             "camera.true_gyro_rate_error_percent gives up to " + std::to_string(static_cast<long>(fast)) +
                 " gyro samples per frame; one frame holds at most " + std::to_string(EIS_MAX_GYRO_SAMPLES));
    }

    need(s.trend_sigma_s > 0.0 && s.trend_sigma_s <= 60.0, "report.trend_sigma_s must be above 0 and at most 60");
    need(s.warmup_s >= 0.0, "report.warmup_s must be 0 or more");
    need(s.band_hz[0] > 0.0 && s.band_hz[1] > s.band_hz[0] && s.band_hz[1] <= 1000.0,
         "report.band_hz must be two frequencies, 0 < low < high <= 1000 Hz");
    need(s.log_bias == "still" || s.log_bias == "mean" || s.log_bias == "none",
         "motion.log_bias must be still, mean or none");
    need(s.preview_scale >= 1 && s.preview_scale <= 64, "report.preview_scale must be 1 to 64");
    need(s.gif_seconds >= 0.0 && s.gif_seconds <= 60.0, "report.gif_seconds must be 0 to 60");
    need(s.contact_frames >= 1 && s.contact_frames <= 1000, "report.contact_frames must be 1 to 1000");

    // Jitter is a frame-to-frame change after the warm-up, so a few frames
    // must follow it; every frame keeps its command and tables in memory.
    need(s.duration_s > 0.0, "motion.duration_s must be above 0");
    need(s.log_start_s >= 0.0, "motion.log_start_s must be 0 or more");
    // The small addition keeps a product that falls just short of a whole number from losing a
    // frame. Warm-up frames are rounded up instead, so a partly warmed-up frame is not measured.
    const double frames = std::floor(s.duration_s * s.frame_rate + 1e-9);
    const double first = std::ceil(s.warmup_s * s.frame_rate);
    // The count is capped before the conversion because the message is built before the limit is
    // applied, and a huge duration would not fit the integer type.
    need(frames <= kMaxFrames, "motion.duration_s gives " +
                                   std::to_string(static_cast<long long>(std::min(frames, 1e18))) +
                                   " frames; at most " + std::to_string(kMaxFrames) + " are simulated");
    // With the defaults, 90 frames stand against 9 of warm-up plus 3. At 0.4 s there are 12, just
    // enough, and at 0.35 s only 10, which is refused. The limit above has already bounded frames,
    // so this conversion needs no cap.
    need(frames >= first + 3, "motion.duration_s gives " + std::to_string(static_cast<long>(frames)) +
                                  " frames; the measurement needs at least 3 after the " + std::to_string(s.warmup_s) +
                                  " s warm-up");
}

// Reads the whole file before parsing. An empty file opens without error and is then refused as
// invalid JSON, while a path that cannot be opened has its own message.
Scenario load_scenario(const std::string &path, const Scenario &base) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open scenario " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return parse_scenario(ss.str(), base);
}

std::string scenario_to_json(const Scenario &s) { return to_json(s).dump(2); }

int parse_filter_mode(const std::string &text) {
    if (text == "smooth") return kFilterSmooth;
    size_t used = 0;
    int mode = -1;
    try {
        // std::stoi stops at the first character that is no part of the number and reports how
        // many it consumed. It throws for text without digits and for numbers beyond an int; both
        // end in the one message below.
        mode = std::stoi(text, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    // Comparing the count with the length refuses trailing text: "12abc" yields 12 but consumes 2
    // of 5 characters. 32 is refused as a number, so the smoothing filter can be chosen only by
    // its word.
    if (used == 0 || used != text.size() || mode < 0 || mode > 31)
        throw std::runtime_error("filter mode '" + text + "' is not 0 to 31 or smooth");
    return mode;
}

std::string filter_mode_name(int mode) { return mode == kFilterSmooth ? "smooth" : std::to_string(mode); }

// An axis other than yaw or pitch is taken as the rotate axis. The set-up record still carries the
// 0 itself; the defaults here are for callers that need the actual figure.
int effective_filter_scale(const Scenario &s, int axis) {
    if (axis == kYaw) return s.yaw_filter_scale != 0 ? s.yaw_filter_scale : 64;
    if (axis == kPitch) return s.pitch_filter_scale != 0 ? s.pitch_filter_scale : 128;
    return s.rotate_filter_scale != 0 ? s.rotate_filter_scale : 128;
}

eis_setup_t build_setup(const Scenario &s) {
    eis_setup_t st;
    // Fields not assigned below stay zero, among them the lens table's mode and pointers, which
    // attach_lens_table fills in only when there is a table.
    std::memset(&st, 0, sizeof st);
    st.accel_full_scale_range = 4.0;
    st.accel_lsb = 8192.0;
    st.gyro_full_scale_range = 2000.0;
    st.gyro_lsb = s.gyro_lsb;
    st.gyro_sample_rate = s.gyro_rate;
    // The library is told the offset with its error added, while gyro_offset alone is the true
    // one; the difference is what a run with a badly calibrated gyro studies. check_scenario has
    // made sure that each sum fits the cast.
    st.gyro_shift.gyro_x = static_cast<int16_t>(s.gyro_offset[0] + s.gyro_offset_error[0]);
    st.gyro_shift.gyro_y = static_cast<int16_t>(s.gyro_offset[1] + s.gyro_offset_error[1]);
    st.gyro_shift.gyro_z = static_cast<int16_t>(s.gyro_offset[2] + s.gyro_offset_error[2]);
    st.gravity_axis = 2;
    st.vin = {s.vin_width, s.vin_height};
    st.vin_bin = {s.bin_x, s.bin_y};
    st.vin_cell = {s.cell_x_um, s.cell_y_um};
    st.vin_frame_rate = s.frame_rate;
    st.vin_vblank = s.vblank_ms;
    st.premain_input = {s.vin_width, s.vin_height, 0, 0};
    st.premain = {s.premain_width, s.premain_height};
    st.output = {s.output_width, s.output_height};
    st.lens_focal_length = s.focal_length_um;
    st.eis_output = {s.eis_width, s.eis_height};
    st.line_time_in_ms = s.line_time_ms;
    st.pitch_filter_scale = static_cast<uint16_t>(s.pitch_filter_scale);
    st.yaw_filter_scale = static_cast<uint16_t>(s.yaw_filter_scale);
    st.rotate_filter_scale = static_cast<uint16_t>(s.rotate_filter_scale);
    const bool smooth = s.filter_mode == kFilterSmooth;
    // Independent switches are combined with the margin ratio, which is masked to 8 bits and
    // shifted to its own place in the same word. A ratio of 0 sets no bits and so leaves the
    // library its default.
    st.flags = static_cast<uint16_t>(
        (s.ldc ? EIS_FLAG_LDC_ENABLE : 0u) | (s.exposure_centre ? EIS_FLAG_EXPOSURE_CENTRE : 0u) |
        (smooth ? EIS_FLAG_SMOOTH_FILTER : 0u) | (s.exact_geometry ? EIS_FLAG_EXACT_GEOMETRY : 0u) |
        ((static_cast<unsigned>(s.margin_ratio_percent) & 0xFFu) << EIS_FLAG_ADAPTIVE_MARGIN_RATIO_SHIFT));
    st.gyro_sample_offset = static_cast<int8_t>(s.gyro_sample_offset);
    st.lens_fov = s.fov_deg;
    st.channel_id = 0;
    st.smooth_corner_chz = static_cast<uint8_t>(s.smooth_corner_chz);
    // The smoothing filter is the set-up flag over the action mode.
    st.modes = EIS_MODES(s.sensor_mode, smooth ? EIS_FILTER_ACTION : s.filter_mode);
    st.warp_calc_mode = static_cast<uint8_t>(s.warp_calc_mode);
    st.axis_bypass = static_cast<uint8_t>(s.axis_bypass);
    return st;
}

void attach_lens_table(const Scenario &s, eis_setup_t &setup, LensTable &table) {
    // The radii are copied because the set-up keeps bare pointers into this table. Resizing or
    // reassigning either vector afterwards would leave those pointers dangling.
    table.radius = s.radius_table;
    // With fewer than two radii the set-up is left as it came, and the lens follows from the focal
    // length, the same limit that parse_scenario uses.
    if (table.radius.size() < 2) return;
    // The scratch has one double for each radius, one for each whole pixel of the last radius, and
    // four more. Radii 0, 100.7 and 200.5 give 3 + 200 + 4 = 207 doubles. The cast needs a last
    // radius that is not negative, which check_scenario ensures.
    table.mem.assign(table.radius.size() + static_cast<size_t>(table.radius.back()) + 4, 0.0);
    setup.lut_mode = EIS_LUT_MODE_ON;
    setup.lut_mem_addr = table.mem.data();
    // The size is given in bytes, not entries: 207 doubles are 1656 bytes.
    setup.lut_mem_size = static_cast<int32_t>(table.mem.size() * sizeof(double));
    setup.lut_radius.table = table.radius.data();
    setup.lut_radius.total = static_cast<uint16_t>(table.radius.size());
}

}  // namespace eis_sim
