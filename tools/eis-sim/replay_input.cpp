/*
 * Loads a recorded rate log into a ReplayInput and describes it as text and as JSON. load_replay()
 * reads the log, cuts it if asked, checks the timeline and builds the motion from what remains,
 * changing the scenario on the way. The other two functions take that result unchanged. Times in
 * the log and its timeline count from the cut, so both add cut_at_s to gaps and rate changes to
 * get back to log times.
 */
#include "replay_input.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "gyro_bias.h"

namespace eis_sim {

ReplayInput load_replay(Scenario &s, bool duration_given) {
    ReplayInput in;
    in.log = load_rate_log(s.log_path, {s.log_orientation, s.log_columns, s.log_time_unit, s.log_gyro_unit});
    // Read before the cut, which may shorten the log; back() needs at least one sample.
    in.log_length_s = in.log.time.back();
    const double origin = in.log.time_origin_s;
    // A length of 0.0 stands for up to the end of the log.
    if (s.log_start_s > 0.0 || duration_given) select_span(in.log, s.log_start_s, duration_given ? s.duration_s : 0.0);
    // The cut is how far the time origin moved: 5.0 before and 7.5 after gives 2.5 s, and an uncut
    // log gives 0.
    in.cut_at_s = in.log.time_origin_s - origin;
    in.timeline = log_timeline(in.log);
    apply_log_readout(in.log, s);
    // Built after the cut, so the bias estimate and the starting attitude come from the replayed
    // samples alone.
    in.motion = std::make_unique<ReplayMotion>(in.log, s.axis_sign, log_bias_of(s.log_bias));
    if (!duration_given) s.duration_s = in.motion->duration();
    return in;
}

std::string describe_replay(const Scenario &s, const ReplayInput &in) {
    const RateLog &log = in.log;
    std::ostringstream o;
    char buf[256];
    std::snprintf(buf, sizeof buf, "log %s: %s, %zu samples at %.1f Hz", s.log_path.c_str(), log.format.c_str(),
                  log.time.size(), in.timeline.rate_hz);
    o << buf;
    // A cut at the end alone leaves cut_at_s at 0, so the last time is compared too; 1e-9 absorbs
    // rounding.
    if (in.cut_at_s > 0.0 || log.time.back() < in.log_length_s - 1e-9) {
        std::snprintf(buf, sizeof buf, ", %.3f s from %.3f s of %.3f s", log.time.back(), in.cut_at_s, in.log_length_s);
        o << buf;
    }
    o << "\n";
    if (log.format == "mp4" || log.format == "gpmf") {
        o << "  " << log.columns << "; times from " << log.time_unit_source << "\n";
        if (log.video_frames > 0) {
            std::snprintf(buf, sizeof buf, "  video %dx%d, %d frames at %.3f fps", log.video_width, log.video_height,
                          log.video_frames, log.video_frame_rate);
            o << buf;
            if (!log.frame_shutter_s.empty()) {
                const auto [lo, hi] = std::minmax_element(log.frame_shutter_s.begin(), log.frame_shutter_s.end());
                std::snprintf(buf, sizeof buf, ", shutter %.3f-%.3f ms in %zu frames", *lo * 1e3, *hi * 1e3,
                              log.frame_shutter_s.size());
                o << buf;
            }
            o << "\n";
        }
    }
    if (log.format == "text") {
        o << "  time in " << log.time_unit << " (" << log.time_unit_source << "), rates in " << log.gyro_unit << " ("
          << log.gyro_unit_source << ")\n";
        o << "  columns: " << log.columns << "\n";
    }
    for (const std::string &w : log.warnings) o << "  warning: " << w << "\n";
    // Gaps and rate changes at the log's own times, where its writer's
    // tools would look for them.
    LogTimeline at_log_times = in.timeline;
    // Only the copy is shifted: with the cut at 2.5 s, a gap at 1.2 s of the replay is printed at
    // 3.7 s.
    for (auto &g : at_log_times.gaps) g.at_s += in.cut_at_s;
    for (auto &c : at_log_times.rate_changes) {
        c.from_s += in.cut_at_s;
        c.to_s += in.cut_at_s;
    }
    for (const std::string &line : describe_timeline(at_log_times)) o << "  " << line << "\n";
    return o.str();
}

void write_replay_json(const std::string &dir, const Scenario &s, const ReplayInput &in) {
    using nlohmann::json;
    const RateLog &log = in.log;
    json j;
    j["path"] = s.log_path;
    j["format"] = log.format;
    j["samples"] = log.time.size();
    j["rate_hz"] = in.timeline.rate_hz;
    j["length_s"] = in.log_length_s;
    j["start_s"] = in.cut_at_s;
    j["replayed_s"] = log.time.back();
    j["time_unit"] = log.time_unit;
    j["time_unit_source"] = log.time_unit_source;
    j["gyro_unit"] = log.gyro_unit;
    j["gyro_unit_source"] = log.gyro_unit_source;
    j["columns"] = log.columns;
    j["warnings"] = log.warnings;
    json gaps = json::array(), changes = json::array();
    // Log times, as printed.
    const double at = in.cut_at_s;
    for (const auto &g : in.timeline.gaps) gaps.push_back({{"at_s", g.at_s + at}, {"length_s", g.length_s}});
    for (const auto &c : in.timeline.rate_changes)
        changes.push_back({{"from_s", c.from_s + at}, {"to_s", c.to_s + at}, {"rate_hz", c.rate_hz}});
    j["gaps"] = gaps;
    j["rate_changes"] = changes;
    // Succeeds as well when the folder already exists.
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/log.json") << j.dump(2) << "\n";
}

}  // namespace eis_sim
