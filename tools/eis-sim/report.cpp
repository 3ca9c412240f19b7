/*
 * Turns a finished run or sweep into text tables, JSON, CSV, plots and pictures. The two table
 * functions build strings, while the two write functions create the folder and fill it. Tables and
 * data files mostly print figures already held in the report structures, converting radians to
 * degrees on the way. The pictures are rendered anew from camera and motion, with shown_job()
 * choosing the warp command for each frame. The per-frame vectors are indexed by frame number, so
 * they must cover all run.frames frames.
 */
#include "report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "motion_pictures.h"
#include "plot.h"
#include "png_io.h"
#include "progress.h"
#include "renderer.h"
#include "text_format.h"

namespace eis_sim {

using nlohmann::json;

namespace {

constexpr double kToDeg = 180.0 / M_PI;
constexpr uint32_t kColours[] = {0x1f77b4, 0xd62728, 0x2ca02c, 0x9467bd, 0xff7f0e, 0x8c564b};

using eis_sim::fmt;  // the number overload, beside the text one here
// f must take exactly one %s. The result is cut at 63 characters, which suits short table cells.
std::string fmt(const char *f, const char *v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

// Copies a grey picture with its top left corner at (x0, y0), repeating the grey in all three
// channels: 0x80 becomes 0x808080. Bounds are not checked here, so the caller has to size dst to
// fit.
void blit(RgbImage &dst, const Image &src, int x0, int y0) {
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            const uint32_t g = src.at(x, y);
            dst.set(x0 + x, y0 + y, (g << 16) | (g << 8) | g);
        }
}

// Draws an outline one pixel wide with both corners included: x0 = 8 and x1 = 10 cover three
// columns.
void rectangle(RgbImage &img, int x0, int y0, int x1, int y1, uint32_t c) {
    for (int x = x0; x <= x1; ++x) {
        img.set(x, y0, c);
        img.set(x, y1, c);
    }
    for (int y = y0; y <= y1; ++y) {
        img.set(x0, y, c);
        img.set(x1, y, c);
    }
}

// warp_image, with the rows spread over a few threads.
Image warp_parallel(const WarpJob &job, const Image &input) {
    Image out(static_cast<int>(job.cmd.output_width), static_cast<int>(job.cmd.output_height));
    // The threads need no lock on the output, as each writes its own rows.
    for_rows(out.height, [&](int y) {
        for (int x = 0; x < out.width; ++x) {
            const Point2 p = map_output_point(job, x, y);
            // lround() returns long, so the limits must be long as well for std::clamp to deduce
            // one type.
            out.at(x, y) = static_cast<uint8_t>(std::clamp(std::lround(sample_bilinear(input, p.x, p.y)), 0L, 255L));
        }
    });
    return out;
}

// Nominal frame times for the plots' x axis, counted from frame 0 and not taken from pts: at 30
// frames a second, frame 45 stands at 1.5 s.
std::vector<double> frame_times(const RunReport &r) {
    std::vector<double> t;
    // A negative count would turn into a huge size_t, hence the max with 0.
    t.reserve(static_cast<size_t>(std::max(r.run.frames, 0)));
    for (int j = 0; j < r.run.frames; ++j) t.push_back(j / r.scenario.frame_rate);
    return t;
}

// JSON has no way to write NaN or infinity, so they become null. The overload below treats an
// empty optional the same way, and a reader sees one mark for both.
json number_or_null(double v) { return std::isfinite(v) ? json(v) : json(nullptr); }
json number_or_null(const std::optional<double> &v) { return v ? number_or_null(*v) : json(nullptr); }

json jitter_json(const JitterStats &j, const BandFigure &band) {
    // A list of pairs that each start with a string becomes a JSON object. The per-axis arrays
    // hold yaw, pitch and roll in this order.
    return {{"rms_px", j.rms},
            {"max_px", j.max},
            {"wobble_rms_px", j.wobble_rms},
            {"wobble_max_px", j.wobble_max},
            {"jitter_mid_rms_px", number_or_null(j.mid_rms)},
            {"band_rms_deg", band.rms_deg},
            {"band_rms_deg_axes", {{"yaw", band.axis_deg[0]}, {"pitch", band.axis_deg[1]}, {"roll", band.axis_deg[2]}}},
            {"band_rms_px", band.rms_px}};
}

// f is a printf format for one double; a missing value becomes a dash, without the padding f would
// give.
std::string optional_text(const std::optional<double> &v, const char *f) { return v ? fmt(f, *v) : std::string("-"); }

// The intended motion the band leaves out, largest first.
std::string intended_text(const Summary &s) {
    const char *names[] = {"yaw", "pitch", "roll"};
    int order[] = {0, 1, 2};
    // Sorts indexes instead of angles so that each angle keeps its name: yaw 2, pitch 30, roll 5
    // gives the order 1, 2, 0 and the text "pitch 30.0 deg, roll 5.0 deg, yaw 2.0 deg".
    std::sort(std::begin(order), std::end(order), [&](int a, int b) {
        return s.intended_motion_deg[static_cast<size_t>(a)] > s.intended_motion_deg[static_cast<size_t>(b)];
    });
    std::string out;
    for (int a : order)
        out += (out.empty() ? "" : ", ") + std::string(names[a]) + " " +
               fmt("%.1f", s.intended_motion_deg[static_cast<size_t>(a)]) + " deg";
    return out;
}

// One line: the bound's figures as fractions of the raw crop's, and the
// room they were found in.
std::string room_bound_line(const RoomBound &b) {
    // The room is held in radians and shown in degrees; the android ratio may be missing and then
    // shows as a dash.
    return "  room allows at best: mid-run " + fmt("%.3f", b.jitter_mid_ratio) + ", band " + fmt("%.3f", b.band_ratio) +
           ", rotation " + fmt("%.3f", b.rotation_ratio) + ", android roll " +
           optional_text(b.android_roll_ratio, "%.3f") + " (room yaw " + fmt("%.2f", b.room.rad[0] * kToDeg) +
           ", pitch " + fmt("%.2f", b.room.rad[1] * kToDeg) + ", roll " + fmt("%.2f", b.room.rad[2] * kToDeg) +
           " deg)\n";
}

// Used for both paths of room_bound_json(), so that they carry the same keys and can be compared
// entry by entry.
json bound_path_json(const BoundPath &p) {
    return {{"jitter_mid_rms_px", number_or_null(p.jitter.mid_rms)},
            {"jitter_mid_ratio", number_or_null(p.jitter_mid_ratio)},
            {"band_rms_deg", p.band.rms_deg},
            {"band_rms_deg_axes",
             {{"yaw", p.band.axis_deg[0]}, {"pitch", p.band.axis_deg[1]}, {"roll", p.band.axis_deg[2]}}},
            {"band_ratio", number_or_null(p.band_ratio)},
            {"rotation_ratio", p.rotation_ratio},
            {"android_roll_ratio", number_or_null(p.android_roll_ratio)}};
}

json room_bound_json(const RoomBound &b) {
    return {{"room_deg",
             {{"yaw", b.room.rad[0] * kToDeg}, {"pitch", b.room.rad[1] * kToDeg}, {"roll", b.room.rad[2] * kToDeg}}},
            {"roll_sideways", b.roll_sideways},
            {"jitter_mid_ratio", number_or_null(b.jitter_mid_ratio)},
            {"band_ratio", number_or_null(b.band_ratio)},
            {"rotation_ratio", b.rotation_ratio},
            {"android_roll_ratio", number_or_null(b.android_roll_ratio)},
            {"paths", {{"smoothest", bound_path_json(b.smoothest)}, {"least_band", bound_path_json(b.least_band)}}}};
}

}  // namespace

// Finds the command on show in frame f, which may belong to another frame: if command_of_frame[6]
// is 4, frame 6 is shown with the job of frame 4. A negative entry means there is none yet, and
// before_first is used. The result refers into r or to before_first, so both must outlive it, and
// f must be a valid frame number.
const WarpJob &shown_job(const RunReport &r, int f, const WarpJob &before_first) {
    const int shown = r.views.command_of_frame[static_cast<size_t>(f)];
    return shown >= 0 ? r.run.frame[static_cast<size_t>(shown)].job : before_first;
}

// Builds the printed summary. Lines that depend on optional parts, such as the room bound, the
// verdict or the drop reasons, appear only when there is something to show.
std::string summary_table(const RunReport &r) {
    const Summary &s = r.summary;
    std::ostringstream o;
    o << "motion " << r.scenario.motion << ", " << r.run.frames << " frames (" << fmt("%.2f", r.scenario.duration_s)
      << " s), filter mode " << filter_mode_name(r.scenario.filter_mode) << (r.scenario.ldc ? ", LDC on" : ", LDC off")
      << (r.scenario.exposure_centre ? ", exposure centre on" : "")
      << (r.scenario.exact_geometry ? ", exact geometry on" : "") << "\n";
    o << "                          raw crop   stabilised\n";
    // Figures are padded to ten characters, which keeps the raw and stabilised columns under their
    // heads; a wider format here has to be matched in the other rows.
    o << "  jitter RMS (px)      " << fmt("%10.3f", s.raw.rms) << "   " << fmt("%10.3f", s.stabilised.rms) << "\n";
    o << "  jitter max (px)      " << fmt("%10.3f", s.raw.max) << "   " << fmt("%10.3f", s.stabilised.max) << "\n";
    o << "  wobble RMS (px)      " << fmt("%10.3f", s.raw.wobble_rms) << "   " << fmt("%10.3f", s.stabilised.wobble_rms)
      << "\n";
    o << "  wobble max (px)      " << fmt("%10.3f", s.raw.wobble_max) << "   " << fmt("%10.3f", s.stabilised.wobble_max)
      << "\n";
    o << "  mid-run jitter (px)  " << fmt("%10.3f", s.raw.mid_rms) << "   " << fmt("%10.3f", s.stabilised.mid_rms)
      << "\n";
    o << "  band RMS (deg)       " << fmt("%10.4f", s.raw_band.rms_deg) << "   "
      << fmt("%10.4f", s.stabilised_band.rms_deg) << "   (" << fmt("%g", s.band_hz[0]) << "-" << fmt("%g", s.band_hz[1])
      << " Hz; the gyro shows " << fmt("%.4f", s.gyro_band.rms_deg) << ")\n";
    o << "  band RMS (px)        " << fmt("%10.3f", s.raw_band.rms_px) << "   "
      << fmt("%10.3f", s.stabilised_band.rms_px) << "   (intended motion left out: " << intended_text(s)
      << " peak to peak)\n";
    // The 0.7 limit is mentioned while there is no verdict; otherwise the verdict gets its own
    // line further down.
    o << "  rotation ratio       " << fmt("%10.3f", s.raw_rotation_ratio) << "   " << fmt("%10.3f", s.rotation_ratio)
      << "   (largest gyro rotation " << fmt("%.3f", s.largest_gyro_rotation_deg) << " deg"
      << (s.verdict.empty() ? "; phones pass below 0.7)\n" : ")\n");
    // This figure exists for the stabilised view alone, so the raw column stays blank. It is made
    // into text first and padded afterwards, which lines up a dash as well as a number.
    o << "  android roll ratio                " << fmt("%10s", optional_text(s.android_roll_ratio, "%.3f").c_str())
      << "\n";
    // The lag is converted to milliseconds inside the optional, so that a missing lag is not
    // dereferenced and still prints as a dash.
    o << "  border closest " << optional_text(s.border_closest_px, "%.1f") << " px, pan lag "
      << optional_text(s.pan_lag_s ? std::optional<double>(*s.pan_lag_s * 1000.0) : std::nullopt, "%.1f")
      << " ms, frames worse than raw " << s.frames_worse_than_raw << "\n";
    o << "  gyro bias removed (rad/s): " << fmt("%.5f", s.gyro_bias_rad_s[0]) << " "
      << fmt("%.5f", s.gyro_bias_rad_s[1]) << " " << fmt("%.5f", s.gyro_bias_rad_s[2]) << " (" << s.gyro_bias_source
      << ")\n";
    if (r.bound != nullptr) o << room_bound_line(*r.bound);
    if (!s.verdict.empty()) o << "  verdict: " << s.verdict << "\n";
    o << "  frames: " << s.counts.delivered << " delivered, " << s.counts.sent << " sent, " << s.counts.dropped
      << " dropped, " << s.counts.margin_alarms << " margin alarms\n";
    for (const auto &[reason, n] : s.counts.drop_reasons) o << "    dropped: " << n << " x " << reason << "\n";
    // The library's own count, for comparison with the one read from its
    // messages: only the counters that are not zero.
    std::string counted;
    for (const auto &[label, n] : r.run.library_counters)
        if (n != 0) counted += (counted.empty() ? "" : ", ") + label + " " + std::to_string(n);
    // The line is printed whenever there are counters at all, so an empty list after the colon
    // means that they were all zero.
    if (!r.run.library_counters.empty()) o << "  library counters: " << counted << "\n";
    if (r.run.setup_result != 0) o << "  setup refused: result " << r.run.setup_result << "\n";
    if (r.run.timed_out) o << "  the run timed out\n";
    return o.str();
}

// Writes summary.json, frames.csv, angles.png and jitter.png, and then, if images is set, the
// contact sheet, the optional PNG sequence and the motion pictures. The data files and plots come
// first, so they are written before any frame is rendered.
void write_run_report(const std::string &dir, const RunReport &r, bool images, bool show_progress) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    const Scenario &sc = r.scenario;
    const Summary &s = r.summary;

    json j;
    // scenario_to_json() returns text; parsing it nests the scenario as an object instead of one
    // long quoted string.
    j["scenario"] = json::parse(scenario_to_json(sc));
    j["frames"] = {{"delivered", s.counts.delivered},
                   {"sent", s.counts.sent},
                   {"dropped", s.counts.dropped},
                   {"margin_alarms", s.counts.margin_alarms},
                   {"drop_reasons", s.counts.drop_reasons},
                   {"commands", r.run.commands},
                   {"unmatched_commands", r.run.unmatched_commands}};
    // Zero counters are kept here, unlike in the printed table. The key is created by the first
    // counter, so it is absent when there are none.
    for (const auto &[label, n] : r.run.library_counters) j["library_counters"][label] = n;
    j["raw"] = jitter_json(s.raw, s.raw_band);
    j["stabilised"] = jitter_json(s.stabilised, s.stabilised_band);
    j["gyro"] = {
        {"band_rms_deg", s.gyro_band.rms_deg},
        {"band_rms_deg_axes",
         {{"yaw", s.gyro_band.axis_deg[0]}, {"pitch", s.gyro_band.axis_deg[1]}, {"roll", s.gyro_band.axis_deg[2]}}},
        {"band_rms_px", s.gyro_band.rms_px}};
    // Two plain numbers make an array, where the lists of named pairs around it make objects.
    j["band_hz"] = {s.band_hz[0], s.band_hz[1]};
    j["intended_motion_deg"] = {
        {"yaw", s.intended_motion_deg[0]}, {"pitch", s.intended_motion_deg[1]}, {"roll", s.intended_motion_deg[2]}};
    j["gyro_bias_rad_s"] = {s.gyro_bias_rad_s[0], s.gyro_bias_rad_s[1], s.gyro_bias_rad_s[2]};
    j["gyro_bias_source"] = s.gyro_bias_source;
    j["verdict"] = s.verdict.empty() ? json(nullptr) : json(s.verdict);
    j["measured_s"] = s.measured_s;
    j["frames_worse_than_raw"] = s.frames_worse_than_raw;
    j["border_closest_px"] = number_or_null(s.border_closest_px);
    j["pan_lag_s"] = number_or_null(s.pan_lag_s);
    j["android_roll_ratio"] = number_or_null(s.android_roll_ratio);
    j["rotation_ratio"] = s.rotation_ratio;
    j["raw_rotation_ratio"] = s.raw_rotation_ratio;
    j["largest_gyro_rotation_deg"] = s.largest_gyro_rotation_deg;
    j["largest_video_rotation_deg"] = s.largest_video_rotation_deg;
    j["setup_result"] = r.run.setup_result;
    j["open_result"] = r.run.open_result;
    j["timed_out"] = r.run.timed_out;
    j["messages"] = r.run.message_counts;
    // Left out entirely when no bound was computed, so readers must test for the key.
    if (r.bound != nullptr) j["room_bound"] = room_bound_json(*r.bound);
    std::ofstream(dir + "/summary.json") << j.dump(2) << "\n";

    {
        // The enclosing block closes the file before the plots are made.
        std::ofstream csv(dir + "/frames.csv");
        // The names must stay in step with the values written in the loop below. The three bound
        // columns are last, so the position of the others does not depend on whether there is a
        // bound.
        csv << "frame,pts,samples,sent,input_x,input_y,input_width,input_height,hor_rows,hor_cols,ver_rows,ver_cols,"
               "true_yaw_deg,true_pitch_deg,true_roll_deg,view_yaw_deg,view_pitch_deg,view_roll_deg,"
               "correction_yaw_deg,correction_pitch_deg,correction_roll_deg,raw_jitter_px,stabilised_jitter_px,"
               "messages,border_px"
            << (r.bound != nullptr ? ",bound_yaw_deg,bound_pitch_deg,bound_roll_deg" : "") << "\n";
        for (int f = 0; f < r.run.frames; ++f) {
            const FrameRecord &fr = r.run.frame[static_cast<size_t>(f)];
            const eis_warp_cmd_t &c = fr.job.cmd;
            const Angles &t = s.truth[static_cast<size_t>(f)], &v = s.stabilised_view[static_cast<size_t>(f)],
                         &w = s.raw_view[static_cast<size_t>(f)];
            csv << f << ',' << fr.pts << ',' << fr.sample_count << ',' << (fr.sent ? 1 : 0) << ',';
            // A frame without a command writes eight commas for the eight command cells, which
            // keeps the later columns in place. int() prints the row and column counts as numbers,
            // where a byte-sized type would come out as a character.
            if (fr.sent)
                csv << c.input_x << ',' << c.input_y << ',' << c.input_width << ',' << c.input_height << ','
                    << int(c.hor_rows) << ',' << int(c.hor_cols) << ',' << int(c.ver_rows) << ',' << int(c.ver_cols)
                    << ',';
            else
                csv << ",,,,,,,,";
            // The correction is the raw view's angle minus the stabilised view's: 1.5 and 0.5
            // degrees give 1.0. The true attitude is not part of that difference.
            csv << t.yaw * kToDeg << ',' << t.pitch * kToDeg << ',' << t.roll * kToDeg << ',' << v.yaw * kToDeg << ','
                << v.pitch * kToDeg << ',' << v.roll * kToDeg << ',' << (w.yaw - v.yaw) * kToDeg << ','
                << (w.pitch - v.pitch) * kToDeg << ',' << (w.roll - v.roll) * kToDeg << ','
                << s.raw.per_frame[static_cast<size_t>(f)] << ',' << s.stabilised.per_frame[static_cast<size_t>(f)]
                << ',' << fr.messages.size() << ',';
            const double border = s.border_px[static_cast<size_t>(f)];
            // A border that is not finite leaves its cell empty; the comma before it has already
            // been written.
            if (std::isfinite(border)) csv << border;
            if (r.bound != nullptr) {
                const Angles &b = r.bound->smoothest.view[static_cast<size_t>(f)];
                csv << ',' << b.yaw * kToDeg << ',' << b.pitch * kToDeg << ',' << b.roll * kToDeg;
            }
            csv << '\n';
        }
    }

    // Angles per axis: truth, the correction the library applied (read back
    // from its commands) and the attitude the stabilised view keeps.
    const std::vector<double> time = frame_times(r);
    std::vector<RgbImage> panels;
    for (int axis = 0; axis < 3; ++axis) {
        Series truth{"true", kColours[0], time, {}};
        Series corr{"correction", kColours[1], time, {}};
        Series view{"stabilised view", kColours[2], time, {}};
        for (int f = 0; f < r.run.frames; ++f) {
            truth.y.push_back(angle_of(s.truth[static_cast<size_t>(f)], axis) * kToDeg);
            // The same difference as the correction columns of frames.csv.
            corr.y.push_back((angle_of(s.raw_view[static_cast<size_t>(f)], axis) -
                              angle_of(s.stabilised_view[static_cast<size_t>(f)], axis)) *
                             kToDeg);
            view.y.push_back(angle_of(s.stabilised_view[static_cast<size_t>(f)], axis) * kToDeg);
        }
        PlotSpec spec;
        spec.title = std::string(axis == kYaw ? "yaw" : axis == kPitch ? "pitch" : "roll") + " (deg)";
        spec.x_label = "time (s)";
        std::vector<Series> lines = {truth, corr, view};
        if (r.bound != nullptr) {
            Series bound{"smoothest view in the room", kColours[3], time, {}};
            // The whole path is copied, so it must be as long as the time axis, one view per
            // frame.
            for (const Angles &b : r.bound->smoothest.view) bound.y.push_back(angle_of(b, axis) * kToDeg);
            lines.push_back(bound);
        }
        panels.push_back(draw_plot(spec, lines));
    }
    write_png(dir + "/angles.png", stack_vertical(panels));

    {
        Series raw{"raw crop", kColours[1], time, s.raw.per_frame};
        Series stab{"stabilised", kColours[0], time, s.stabilised.per_frame};
        PlotSpec spec;
        spec.title = "residual jitter per frame (px RMS over probes)";
        spec.x_label = "time (s)";
        write_png(dir + "/jitter.png", draw_plot(spec, {raw, stab}));
    }

    // Nothing below contributes to the data files, so a run without pictures can stop here.
    if (!images) return;

    // Contact sheet: raw frame (with the command's input window) beside the
    // stabilised output, for frames spread over the run.
    const int scale = std::max(sc.preview_scale, 1);
    // Skips the warm-up, rounding up so that no picked frame lies inside it: 1.01 s at 30 frames a
    // second starts at frame 31. A warm-up longer than the run falls back to the last frame.
    const int first = std::min(static_cast<int>(std::ceil(sc.warmup_s * sc.frame_rate)), std::max(r.run.frames - 1, 0));
    // No more rows than frames remain after the warm-up, and at least one even if contact_frames
    // is 0.
    const int count = std::max(1, std::min(sc.contact_frames, r.run.frames - first));
    std::vector<int> picks;
    picks.reserve(static_cast<size_t>(count));
    // Spreads the picks evenly with both ends included: first 30, 120 frames and a count of 4 give
    // 30, 59, 89 and 119. A count of 1 would divide by zero without the max, and picks just the
    // first.
    for (int i = 0; i < count; ++i) picks.push_back(first + (r.run.frames - 1 - first) * i / std::max(count - 1, 1));
    // The same integer division as in the preview renderers, so these sizes match the pictures
    // they return.
    const int rw = sc.premain_width / scale, rh = sc.premain_height / scale;
    const int ow = sc.output_width / scale, oh = sc.output_height / scale;
    const int pad = 8, label = 16;
    const int rows = sc.png_sequence ? r.run.frames : 0;
    ProgressBar bar("rendering", show_progress);
    // One step per contact sheet row and one per frame of the PNG sequence; both loops advance the
    // same counter.
    const int total = count + rows;
    int done = 0;
    // Three pads across: left, between the pictures and right. Each row takes the taller picture
    // plus pad and caption; with heights of 270 that is 294, so four rows and the closing pad make
    // 1184.
    RgbImage sheet(pad * 3 + rw + ow, count * (std::max(rh, oh) + pad + label) + pad, 255);
    // Must live as long as job_of is used, because shown_job() may hand back a reference to it.
    const WarpJob crop = centre_crop_job(sc);
    // The explicit return type keeps the reference; without it the lambda would copy the job on
    // each call.
    auto job_of = [&](int f) -> const WarpJob & { return shown_job(r, f, crop); };
    for (int i = 0; i < count; ++i) {
        const int f = picks[static_cast<size_t>(i)];
        // Both rendered at the sheet's scale: full frames reduced afterwards
        // cost the square of the scale more for the same picture.
        const Image raw = render_raw_preview(r.camera, r.motion, f, sc.premain_width, sc.premain_height, scale);
        const WarpJob &job = job_of(f);
        const Image out = render_view_preview(r.camera, r.motion, f, job, sc.premain_width, sc.premain_height, scale);
        // Top of the row's caption; the pictures start label pixels lower.
        const int y0 = pad + i * (std::max(rh, oh) + pad + label);
        // The note says that frame f sent no command of its own. Its view is still drawn, with
        // whatever command job_of() finds on show.
        draw_text(sheet, pad, y0,
                  "frame " + std::to_string(f) + (r.run.frame[static_cast<size_t>(f)].sent ? "" : " (no command)"),
                  0x000000);
        blit(sheet, raw, pad, y0 + label);
        // The window is given in full premain pixels and has to be reduced like the picture
        // beneath: input_x = 120 at scale 4 lies 30 pixels in.
        rectangle(sheet, pad + static_cast<int>(job.cmd.input_x) / scale,
                  y0 + label + static_cast<int>(job.cmd.input_y) / scale,
                  pad + static_cast<int>(job.cmd.input_x + job.cmd.input_width) / scale,
                  y0 + label + static_cast<int>(job.cmd.input_y + job.cmd.input_height) / scale, 0xff3030);
        blit(sheet, out, pad * 2 + rw, y0 + label);
        bar.update(++done, total);
    }
    write_png(dir + "/contact_sheet.png", sheet);

    // Unlike the contact sheet, this writes every frame at full size, warm-up included.
    if (sc.png_sequence) {
        fs::create_directories(dir + "/frames");
        for (int f = 0; f < r.run.frames; ++f) {
            const Image raw = render_raw_frame(r.camera, r.motion, f, sc.premain_width, sc.premain_height);
            char name[64];
            // Four digits with leading zeros keep the files in frame order when sorted by name, up
            // to frame 9999.
            std::snprintf(name, sizeof name, "/frames/raw_%04d.png", f);
            write_png(dir + name, raw);
            std::snprintf(name, sizeof name, "/frames/stabilised_%04d.png", f);
            // Resamples the raw picture just written, so both files of a frame come from the same
            // pixels, whereas the sheet computes its view from the chart directly.
            write_png(dir + name, warp_parallel(job_of(f), raw));
            bar.update(++done, total);
        }
    }
    // Called here because the destructor would end the line only after write_motion_pictures() had
    // run.
    bar.finish();
    write_motion_pictures(dir, r, show_progress);
}

// Builds the printed sweep table, one row per point in the order given, with a footnote if any row
// is starred.
std::string sweep_table(const std::vector<SweepPoint> &points) {
    std::ostringstream o;
    o << "mode  axis    freq(Hz)  measured  expected  ratio   raw(px)  border(px)  alarms  worse\n";
    bool blind = false;
    for (const SweepPoint &p : points) {
        // The axis name is padded with blanks and cut to six characters, so "yaw" fills the same
        // width as longer names. The ratio shows 0.00 when the expected value is not positive,
        // which avoids dividing by zero.
        o << "   " << filter_mode_name(p.filter_mode) << "  "
          << (std::string(axis_name(p.axis)) + "      ").substr(0, 6) << fmt("%9.2f", p.frequency)
          << fmt("%10.4f", p.measured) << fmt("%10.4f", p.expected)
          << fmt("%7.2f", p.expected > 0 ? p.measured / p.expected : 0.0) << fmt("%10.2f", p.raw_amplitude_px)
          << fmt("%12.1f", p.border_closest_px) << fmt("%8.0f", p.margin_alarms)
          << fmt("%7.0f", p.frames_worse_than_raw) << (p.frame_sampling_blind ? "  *" : "") << "\n";
        // Remembers whether any row carries a star, so that the footnote is printed only when it
        // has something to explain.
        blind = blind || p.frame_sampling_blind;
    }
    if (blind)
        o << "  * within " << fmt("%.0f", kFrameSamplingBlindHz)
          << " Hz of a multiple of half the frame rate: sampled once a frame, the shake is hidden\n";
    return o.str();
}

// Writes the sweep as sweep.json and sweep.csv, then as sweep.png with one plot for each filter
// mode and axis that has points.
void write_sweep_report(const std::string &dir, const Scenario &base, const SweepOptions &options,
                        const std::vector<SweepPoint> &points) {
    namespace fs = std::filesystem;
    fs::create_directories(dir);
    json j;
    j["scenario"] = json::parse(scenario_to_json(base));
    j["amplitude_deg"] = options.amplitude_deg;
    json arr = json::array();
    // The smooth mode is written as a word and the others as their number, so a reader of
    // filter_mode has to accept both types; the CSV below uses filter_mode_name() throughout.
    for (const SweepPoint &p : points)
        arr.push_back({{"filter_mode", p.filter_mode == kFilterSmooth ? json("smooth") : json(p.filter_mode)},
                       {"axis", axis_name(p.axis)},
                       {"frequency_hz", p.frequency},
                       {"measured", p.measured},
                       {"expected", p.expected},
                       {"raw_amplitude_px", p.raw_amplitude_px},
                       {"frames", p.frames},
                       {"sent", p.sent},
                       {"frame_sampling_blind", p.frame_sampling_blind},
                       {"border_closest_px", number_or_null(p.border_closest_px)},
                       {"margin_alarms", p.margin_alarms},
                       {"frames_worse_than_raw", p.frames_worse_than_raw}});
    j["points"] = arr;
    std::ofstream(dir + "/sweep.json") << j.dump(2) << "\n";
    {
        std::ofstream csv(dir + "/sweep.csv");
        // These names must stay in the order of the values streamed below.
        csv << "filter_mode,axis,frequency_hz,measured,expected,raw_amplitude_px,frames,sent,frame_sampling_blind,"
               "border_closest_px,margin_alarms,frames_worse_than_raw\n";
        for (const SweepPoint &p : points)
            csv << filter_mode_name(p.filter_mode) << ',' << axis_name(p.axis) << ',' << p.frequency << ','
                << p.measured << ',' << p.expected << ',' << p.raw_amplitude_px << ',' << p.frames << ',' << p.sent
                << ',' << (p.frame_sampling_blind ? 1 : 0) << ',' << p.border_closest_px << ',' << p.margin_alarms
                << ',' << p.frames_worse_than_raw << '\n';
    }
    std::vector<RgbImage> panels;
    for (int mode : options.filter_modes) {
        for (int axis : options.axes) {
            Series measured{"measured", kColours[1], {}, {}, true};
            Series expected{"expected high-pass", kColours[0], {}, {}};
            for (const SweepPoint &p : points)
                if (p.axis == axis && p.filter_mode == mode) {
                    measured.x.push_back(p.frequency);
                    measured.y.push_back(p.measured);
                }
            // A pair of mode and axis without points gets no plot; front() and back() below also
            // rely on this.
            if (measured.x.empty()) continue;
            // The curve runs from the first to the last measured frequency, so the points have to
            // be in frequency order for it to span them all.
            const double lo = measured.x.front(), hi = measured.x.back();
            for (int i = 0; i <= 100; ++i) {
                // Equal ratios between steps give even spacing on the logarithmic axis: from 1 to
                // 16 Hz, step 50 of 100 is 4 Hz. Both ends must be above zero. With a single
                // measured point, all 101 steps fall on it.
                const double f = lo * std::pow(hi / lo, i / 100.0);
                expected.x.push_back(f);
                expected.y.push_back(expected_for(base, mode, axis, f));
            }
            PlotSpec spec;
            spec.title = std::string(mode == EIS_FILTER_ACTION       ? "action"
                                     : mode == EIS_FILTER_STATIONARY ? "stationary"
                                     : mode == kFilterSmooth         ? "smooth"
                                                                     : "mode") +
                         " filter, " + axis_name(axis) + ": residual / raw";
            spec.x_label = "frequency (hz)";
            spec.log_x = true;
            spec.log_y = true;
            spec.height = 260;
            panels.push_back(draw_plot(spec, {expected, measured}));
        }
    }
    // With no points at all there is nothing to stack, and no picture is written.
    if (!panels.empty()) write_png(dir + "/sweep.png", stack_vertical(panels));
}

}  // namespace eis_sim
