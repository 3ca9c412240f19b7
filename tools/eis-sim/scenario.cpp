#include "scenario.h"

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
    Group(const json &root, const char *name) : name_(name) {
        if (root.contains(name)) {
            if (!root[name].is_object()) throw std::runtime_error(std::string("scenario: \"") + name + "\" must be an object");
            obj_ = root[name];
        }
    }
    template <class T>
    void get(const char *key, T &out) {
        known_.push_back(key);
        if (!obj_.contains(key)) return;
        try {
            out = obj_[key].get<T>();
        } catch (const json::exception &e) {
            throw std::runtime_error("scenario: " + name_ + "." + key + ": " + e.what());
        }
    }
    void get3(const char *key, int (&out)[3]) {
        std::vector<int> v(out, out + 3);
        get(key, v);
        if (v.size() != 3) throw std::runtime_error("scenario: " + name_ + "." + key + " needs three values");
        for (int i = 0; i < 3; ++i) out[i] = v[static_cast<size_t>(i)];
    }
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

template <class Visit>
void visit_groups(Visit &&visit) {
    visit("sensor");
    visit("timing");
    visit("lens");
    visit("gyro");
    visit("library");
    visit("motion");
    visit("report");
}

json to_json(const Scenario &s) {
    json j;
    j["sensor"] = {{"vin_width", s.vin_width}, {"vin_height", s.vin_height}, {"bin_x", s.bin_x}, {"bin_y", s.bin_y},
                   {"cell_x_um", s.cell_x_um}, {"cell_y_um", s.cell_y_um}, {"premain_width", s.premain_width},
                   {"premain_height", s.premain_height}, {"output_width", s.output_width},
                   {"output_height", s.output_height}, {"eis_width", s.eis_width}, {"eis_height", s.eis_height}};
    j["timing"] = {{"frame_rate", s.frame_rate}, {"vblank_ms", s.vblank_ms}, {"shutter_ms", s.shutter_ms},
                   {"line_time_ms", s.line_time_ms}, {"sensor_mode", s.sensor_mode},
                   {"exposure_point", s.exposure_point}};
    j["lens"] = {{"focal_length_um", s.focal_length_um}, {"fov_deg", s.fov_deg}, {"radius_table", s.radius_table},
                 {"ldc", s.ldc}};
    j["gyro"] = {{"rate", s.gyro_rate}, {"lsb", s.gyro_lsb},
                 {"offset", std::vector<int>(s.gyro_offset, s.gyro_offset + 3)},
                 {"offset_error", std::vector<int>(s.gyro_offset_error, s.gyro_offset_error + 3)},
                 {"noise_dps", s.gyro_noise_dps}, {"axis_sign", std::vector<int>(s.axis_sign, s.axis_sign + 3)},
                 {"sample_offset", s.gyro_sample_offset}};
    j["library"] = {{"filter_mode", s.filter_mode}, {"pitch_filter_scale", s.pitch_filter_scale},
                    {"yaw_filter_scale", s.yaw_filter_scale}, {"rotate_filter_scale", s.rotate_filter_scale},
                    {"warp_calc_mode", s.warp_calc_mode}, {"axis_bypass", s.axis_bypass},
                    {"margin_ratio_percent", s.margin_ratio_percent}};
    j["motion"] = {{"name", s.motion}, {"duration_s", s.duration_s}, {"amplitude_deg", s.preset.amplitude_deg},
                   {"frequency_hz", s.preset.frequency_hz}, {"pan_deg_s", s.preset.pan_deg_s},
                   {"seed", s.preset.seed}, {"log_path", s.log_path}, {"log_orientation", s.log_orientation}};
    j["report"] = {{"contact_frames", s.contact_frames}, {"png_sequence", s.png_sequence},
                   {"preview_scale", s.preview_scale}, {"trend_sigma_s", s.trend_sigma_s}, {"warmup_s", s.warmup_s}};
    return j;
}

}  // namespace

Scenario parse_scenario(const std::string &text, const Scenario &base) {
    json root;
    try {
        root = json::parse(text);
    } catch (const json::exception &e) {
        throw std::runtime_error(std::string("scenario: ") + e.what());
    }
    if (!root.is_object()) throw std::runtime_error("scenario: the file must hold one JSON object");
    for (auto it = root.begin(); it != root.end(); ++it) {
        bool known = false;
        visit_groups([&](const char *g) { known = known || it.key() == g; });
        if (!known) throw std::runtime_error("scenario: unknown group " + it.key());
    }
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
    timing.finish();
    Group lens(root, "lens");
    lens.get("focal_length_um", s.focal_length_um);
    lens.get("fov_deg", s.fov_deg);
    lens.get("radius_table", s.radius_table);
    lens.get("ldc", s.ldc);
    lens.finish();
    Group gyro(root, "gyro");
    gyro.get("rate", s.gyro_rate);
    gyro.get("lsb", s.gyro_lsb);
    gyro.get3("offset", s.gyro_offset);
    gyro.get3("offset_error", s.gyro_offset_error);
    gyro.get("noise_dps", s.gyro_noise_dps);
    gyro.get3("axis_sign", s.axis_sign);
    gyro.get("sample_offset", s.gyro_sample_offset);
    gyro.finish();
    Group lib(root, "library");
    lib.get("filter_mode", s.filter_mode);
    lib.get("pitch_filter_scale", s.pitch_filter_scale);
    lib.get("yaw_filter_scale", s.yaw_filter_scale);
    lib.get("rotate_filter_scale", s.rotate_filter_scale);
    lib.get("warp_calc_mode", s.warp_calc_mode);
    lib.get("axis_bypass", s.axis_bypass);
    lib.get("margin_ratio_percent", s.margin_ratio_percent);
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
    motion.finish();
    Group report(root, "report");
    report.get("contact_frames", s.contact_frames);
    report.get("png_sequence", s.png_sequence);
    report.get("preview_scale", s.preview_scale);
    report.get("trend_sigma_s", s.trend_sigma_s);
    report.get("warmup_s", s.warmup_s);
    report.finish();
    for (int i = 0; i < 3; ++i)
        if (s.axis_sign[i] != 1 && s.axis_sign[i] != -1) throw std::runtime_error("scenario: gyro.axis_sign values must be 1 or -1");
    if (!(s.frame_rate > 0.0) || s.gyro_rate <= 0 || !(s.duration_s > 0.0))
        throw std::runtime_error("scenario: frame_rate, gyro rate and duration must be positive");
    return s;
}

Scenario load_scenario(const std::string &path, const Scenario &base) {
    std::ifstream in(path);
    if (!in) throw std::runtime_error("cannot open scenario " + path);
    std::stringstream ss;
    ss << in.rdbuf();
    return parse_scenario(ss.str(), base);
}

std::string scenario_to_json(const Scenario &s) { return to_json(s).dump(2); }

int effective_filter_scale(const Scenario &s, int axis) {
    if (axis == kYaw) return s.yaw_filter_scale != 0 ? s.yaw_filter_scale : 64;
    if (axis == kPitch) return s.pitch_filter_scale != 0 ? s.pitch_filter_scale : 128;
    return s.rotate_filter_scale != 0 ? s.rotate_filter_scale : 128;
}

eis_setup_t build_setup(const Scenario &s) {
    eis_setup_t st;
    std::memset(&st, 0, sizeof st);
    st.accel_full_scale_range = 4.0;
    st.accel_lsb = 8192.0;
    st.gyro_full_scale_range = 2000.0;
    st.gyro_lsb = s.gyro_lsb;
    st.gyro_sample_rate = s.gyro_rate;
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
    st.flags = static_cast<uint16_t>((s.ldc ? EIS_FLAG_LDC_ENABLE : 0u) |
                                     ((static_cast<unsigned>(s.margin_ratio_percent) & 0xFFu) << EIS_FLAG_ADAPTIVE_MARGIN_RATIO_SHIFT));
    st.gyro_sample_offset = static_cast<int8_t>(s.gyro_sample_offset);
    st.lens_fov = s.fov_deg;
    st.channel_id = 0;
    st.modes = EIS_MODES(s.sensor_mode, s.filter_mode);
    st.warp_calc_mode = static_cast<uint8_t>(s.warp_calc_mode);
    st.axis_bypass = static_cast<uint8_t>(s.axis_bypass);
    return st;
}

}  // namespace eis_sim
