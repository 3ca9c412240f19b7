// eis-sim: runs one libeis channel over a motion source through the
// library's public interface and writes a report folder.
//
//   eis-sim [run] [options]      closed loop over a preset or a recorded log
//   eis-sim sweep [options]      attenuation versus frequency
//   eis-sim tune [options]       best gyro_sample_offset and exposure_centre
#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <sstream>

#include "camera.h"
#include "gyro_log.h"
#include "log_events.h"
#include "filter_choice.h"
#include "metrics.h"
#include "preset_camera.h"
#include "frame_timing.h"
#include "progress.h"
#include "replay_input.h"
#include "report.h"
#include "room_bound.h"
#include "room_probe.h"
#include "sim_run.h"
#include "sweep.h"
#include "tune.h"

using namespace eis_sim;

namespace {

// The options shared by run, sweep and tune. Empty strings, -1 and NaN mark an option that was not
// typed, so apply_common can leave the scenario's own value in place.
struct CommonOptions {
    std::string scenario_file;
    std::string out_dir;
    std::string filter_mode;
    int calc_mode = -1;
    int ldc = -1;
    double shutter_ms = std::nan("");  // NaN: not given
    int exposure_centre = -1;
    int exact_geometry = -1;
    std::string log_level = "none";
    bool quiet = false;
};

// CLI11 keeps references to the fields of `c` and fills them while parsing, so `c` must outlive
// the parse. The default folder is set first because capture_default_str records the value the
// field holds at that moment for the help text.
void add_common(CLI::App &app, CommonOptions &c, const std::string &default_out) {
    c.out_dir = default_out;
    app.add_option("-s,--scenario", c.scenario_file, "Scenario file (JSON)")->check(CLI::ExistingFile);
    app.add_option("-o,--out", c.out_dir, "Report folder")->capture_default_str();
    app.add_option("--filter-mode", c.filter_mode, "Filter: 0 action, 1 stationary, smooth")
        ->check(CLI::IsMember({"0", "1", "smooth"}));
    app.add_option("--calc-mode", c.calc_mode, "warp_calc_mode: 0 half-grid threads, 1 worker")
        ->check(CLI::Range(0, 1));
    app.add_option("--ldc", c.ldc, "Lens distortion correction: 1 on, 0 off")->check(CLI::Range(0, 1));
    app.add_option("--shutter", c.shutter_ms, "Exposure time, ms");
    app.add_option("--exposure-centre", c.exposure_centre,
                   "Tie rows to the middle of their exposure (library flag): 1 on, 0 off")
        ->check(CLI::Range(0, 1));
    app.add_option("--exact-geometry", c.exact_geometry,
                   "Exact rotation geometry through the lens (library flag): 1 on, 0 off")
        ->check(CLI::Range(0, 1));
    app.add_option("--log-level", c.log_level, "Echo library messages up to: none, error, info, debug, trace")
        ->check(CLI::IsMember({"none", "error", "info", "debug", "trace"}));
    app.add_flag("-q,--quiet", c.quiet, "No progress bar");
}

// `s` is the base the scenario file and the options change: the defaults,
// or the camera of a preset that has one (preset_camera.h).
Scenario apply_common(const CommonOptions &c, Scenario s = {}) {
    // Later steps win: the file changes the base passed in, then the typed options change the
    // result. Typing --ldc 0 thus overrides a file that turns the correction on.
    if (!c.scenario_file.empty()) s = load_scenario(c.scenario_file, s);
    if (!c.filter_mode.empty()) s.filter_mode = parse_filter_mode(c.filter_mode);
    if (c.calc_mode >= 0) s.warp_calc_mode = c.calc_mode;
    if (c.ldc >= 0) s.ldc = c.ldc == 1;
    // Tested with isnan because NaN compares unequal even to itself, so an ordinary comparison
    // could not find the unset value.
    if (!std::isnan(c.shutter_ms)) s.shutter_ms = c.shutter_ms;
    if (c.exposure_centre >= 0) s.exposure_centre = c.exposure_centre == 1;
    if (c.exact_geometry >= 0) s.exact_geometry = c.exact_geometry == 1;
    // The positions must match the values of LogLevel: "debug" is found at index 2, which echoes
    // errors, infos and debug messages. "none" matches no entry and leaves the echo level as it
    // was.
    const char *levels[] = {"error", "info", "debug", "trace"};
    for (int i = 0; i < 4; ++i)
        if (c.log_level == levels[i]) set_log_echo_level(i);
    return s;
}

// Splits at commas and keeps order and repeats: "3,8,12" gives {3, 8, 12}. An empty item as in
// "3,,8" is an error, a single comma at the end adds no item, and an empty text gives an empty
// list.
std::vector<double> parse_list(const std::string &option, const std::string &text) {
    std::vector<double> v;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        size_t used = 0;
        double x = 0.0;
        try {
            // stod throws for text without a number and for values out of range; both are turned
            // into used = 0 so that they end in the message below, which names the option.
            // Comparing `used` with the item's length also refuses "8Hz", where stod stops after
            // one character.
            x = std::stod(item, &used);
        } catch (const std::exception &) {
            used = 0;
        }
        // The message of the exception that ends the parse is built once.
        if (used == 0 || used != item.size() || !std::isfinite(x))
            // NOLINTNEXTLINE(performance-inefficient-string-concatenation)
            throw std::runtime_error(option + ": '" + item + "' is not a number");
        v.push_back(x);
    }
    return v;
}

// Names must match exactly, so "yaw, pitch" fails on the blank before pitch. The axes come back in
// the order typed, repeats included.
std::vector<int> parse_axes(const std::string &text) {
    std::vector<int> out;
    std::stringstream as(text);
    for (std::string a; std::getline(as, a, ',');) {
        if (a == "yaw")
            out.push_back(kYaw);
        else if (a == "pitch")
            out.push_back(kPitch);
        else if (a == "roll")
            out.push_back(kRoll);
        else
            throw std::runtime_error("unknown axis " + a);
    }
    return out;
}

}  // namespace

// Building the option table throws only on a fault of this program (a
// duplicate option name, no memory); terminate's message names it.
int main(int argc, char **argv) {  // NOLINT(bugprone-exception-escape)
    CLI::App app{"eis-sim: closed-loop libeis stabilisation on synthetic or recorded gyro data"};
    // At most one sub-command, and none is allowed too: a bare call falls through to the run code
    // at the end of main.
    app.require_subcommand(0, 1);

    CommonOptions run_common;
    std::string motion_name, log_path, orientation, log_columns, time_unit, gyro_unit, log_bias, frame_timing;
    // NaN or -1 means not given. The values that start at -1 are applied only from 0 up, so a
    // typed 0 counts and a negative number changes nothing.
    double duration = std::nan(""), amplitude = -1, frequency = -1, pan = -1, start = std::nan("");
    int seed = -1, contact = -1;
    bool sequence = false, no_images = false;
    CLI::App *run_cmd = app.add_subcommand("run", "Closed loop over a motion preset or a recorded log (default)");
    add_common(*run_cmd, run_common, "eis-sim-report");
    std::vector<std::string> motions = preset_names();
    // "replay" is no preset, so it is added by hand for --motion to accept it; tune checks its own
    // --motion against the same list.
    motions.emplace_back("replay");
    run_cmd
        ->add_option(
            "-m,--motion", motion_name,
            "handheld, walking, vibration, pan, pan-stop, rig, slow-pitch, slow-yaw, slow-roll, running or replay")
        ->check(CLI::IsMember(motions));
    run_cmd->add_option("--log", log_path, "Recorded gyro log (.gcsv, plain text or MP4 clip); implies --motion replay")
        ->check(CLI::ExistingFile);
    run_cmd->add_option("--orientation", orientation, "Replaces the log's orientation (e.g. XYZ, yXz)");
    run_cmd->add_option("--columns", log_columns,
                        "Text logs: time and x, y, z rate columns, by header name or number (e.g. 1,5,4,3)");
    run_cmd->add_option("--time-unit", time_unit, "Text logs: unit of the time column (default: detected)")
        ->check(CLI::IsMember({"s", "ms", "us", "ns"}));
    run_cmd->add_option("--gyro-unit", gyro_unit, "Text logs: unit of the rates (default: the header's, else rad/s)")
        ->check(CLI::IsMember({"rad/s", "deg/s"}));
    run_cmd->add_option("--start", start, "Seconds of the log skipped before the part replayed");
    run_cmd->add_option("--log-bias", log_bias, "A log's gyro bias: still (from its still parts), mean, none")
        ->check(CLI::IsMember({"still", "mean", "none"}));
    run_cmd
        ->add_option("--frame-timing", frame_timing,
                     "Per-frame time stamp, exposure and readout of a recording (on the log's clock)")
        ->check(CLI::ExistingFile);
    run_cmd->add_option("-d,--duration", duration, "Seconds to simulate");
    run_cmd->add_option("-a,--amplitude", amplitude, "Main shake amplitude, degrees");
    run_cmd->add_option("-f,--frequency", frequency, "Main shake frequency, Hz");
    run_cmd->add_option("--pan-rate", pan, "Pan rate of the pan preset, degrees per second");
    run_cmd->add_option("--seed", seed, "Random seed of the preset");
    run_cmd->add_option("--contact-frames", contact, "Frames on the contact sheet");
    run_cmd->add_flag("--png-sequence", sequence, "Also write every raw and stabilised frame");
    run_cmd->add_flag("--no-images", no_images, "Skip rendering (plots and tables only)");

    CommonOptions sweep_common;
    SweepOptions sweep_opts;
    // The defaults are kept as text and go through the same parsing as typed lists.
    std::string freqs, axes = "yaw,pitch,roll", modes = "0,1";
    CLI::App *sweep_cmd = app.add_subcommand("sweep", "Attenuation versus frequency of single-axis shakes");
    add_common(*sweep_cmd, sweep_common, "eis-sim-sweep");
    sweep_cmd->add_option("--frequencies", freqs, "Comma-separated list of Hz (default 0.5 to 25)");
    sweep_cmd->add_option("--axes", axes, "Comma-separated: yaw, pitch, roll")->capture_default_str();
    // Kept so that count() can tell later whether --modes was typed; the string cannot, as it
    // already holds the default.
    CLI::Option *modes_opt =
        sweep_cmd->add_option("--modes", modes, "Comma-separated filters (0 action, 1 stationary, smooth)")
            ->capture_default_str();
    sweep_cmd->add_option("-a,--amplitude", sweep_opts.amplitude_deg, "Shake amplitude, degrees")
        ->capture_default_str();

    CommonOptions tune_common;
    TuneOptions tune_opts;
    std::string tune_freqs, tune_axes = "yaw,pitch,roll", shutters;
    CLI::App *tune_cmd =
        app.add_subcommand("tune", "Best gyro_sample_offset and exposure_centre over a band of shakes");
    add_common(*tune_cmd, tune_common, "eis-sim-tune");
    std::string tune_motion, tune_log;
    bool filters_only = false;
    tune_cmd->add_option("-m,--motion", tune_motion, "Motion the filters are compared on (default: the scenario's)")
        ->check(CLI::IsMember(motions));
    tune_cmd->add_option("--log", tune_log, "Recorded gyro log the filters are compared on")->check(CLI::ExistingFile);
    tune_cmd->add_flag("--filters-only", filters_only, "Only compare the filters, no offset search");
    tune_cmd->add_option("--shutters", shutters, "Comma-separated exposure times, ms (default: the scenario's)");
    tune_cmd->add_option("--offset-min", tune_opts.offset_min, "Lowest gyro_sample_offset")->capture_default_str();
    tune_cmd->add_option("--offset-max", tune_opts.offset_max, "Highest gyro_sample_offset")->capture_default_str();
    tune_cmd->add_option("--frequencies", tune_freqs, "Comma-separated list of Hz (default 3,8,12,18,25)");
    tune_cmd->add_option("--axes", tune_axes, "Comma-separated: yaw, pitch, roll")->capture_default_str();
    tune_cmd->add_option("-a,--amplitude", tune_opts.sweep.amplitude_deg, "Shake amplitude, degrees")
        ->capture_default_str();

    // Without a sub-command the options of "run" apply.
    const std::string first_arg = argc > 1 ? argv[1] : "";
    // An option typed first, as in "eis-sim -m pan", means run. The help flags are left out so
    // that they reach the top-level program and its list of sub-commands.
    if (argc > 1 && first_arg != "run" && first_arg != "sweep" && first_arg != "tune" && first_arg != "-h" &&
        first_arg != "--help") {
        std::vector<std::string> args(argv + 1, argv + argc);
        args.insert(args.begin(), "run");
        // CLI11 takes a vector of arguments last first and without the program name: "-m pan"
        // becomes {run, -m, pan} and is passed as {pan, -m, run}.
        std::reverse(args.begin(), args.end());
        try {
            app.parse(args);
        } catch (const CLI::ParseError &e) {
            // Asking for help also arrives as a ParseError; exit() prints what belongs to it and
            // returns the matching code.
            return app.exit(e);
        }
    } else {
        CLI11_PARSE(app, argc, argv);
    }

    // Whatever is thrown from here on is printed as one line and gives exit code 1. A refused
    // set-up gives 2, a run that timed out 3.
    try {
        if (sweep_cmd->parsed()) {
            Scenario s = apply_common(sweep_common);
            if (!freqs.empty()) sweep_opts.frequencies = parse_list("--frequencies", freqs);
            sweep_opts.axes = parse_axes(axes);
            // The loop below only appends, so modes already in the options would otherwise be
            // swept as well.
            sweep_opts.filter_modes.clear();
            // --filter-mode alone sweeps that filter; --modes lists several.
            if (!sweep_common.filter_mode.empty() && modes_opt->count() == 0) modes = sweep_common.filter_mode;
            std::stringstream ms(modes);
            for (std::string m; std::getline(ms, m, ',');) {
                if (m != "0" && m != "1" && m != "smooth")
                    throw std::runtime_error("--modes: filter mode '" + m + "' is not 0, 1 or smooth");
                sweep_opts.filter_modes.push_back(parse_filter_mode(m));
            }
            ProgressBar bar("sweep", !sweep_common.quiet);
            const auto points = run_sweep(s, sweep_opts, [&](int d, int t) { bar.update(d, t); });
            bar.finish();
            write_sweep_report(sweep_common.out_dir, s, sweep_opts, points);
            std::cout << sweep_table(points);
            std::cout << "report: " << sweep_common.out_dir << "/\n";
            return 0;
        }

        // Tune has two parts: the filters are compared on one motion first, then run_tune searches
        // the offsets over single-axis shakes.
        if (tune_cmd->parsed()) {
            Scenario s = apply_common(tune_common);
            {
                // The filters are compared on the scenario's own motion.
                Scenario fs = s;
                if (!tune_motion.empty()) fs.motion = tune_motion;
                // A log wins over --motion, whatever that names.
                if (!tune_log.empty()) {
                    fs.motion = "replay";
                    fs.log_path = tune_log;
                }
                Scenario preset_base;
                // A preset may bring its own camera. The scenario is then rebuilt with that camera
                // as the base and the file and options applied over it again. The motion's name is
                // put back afterwards, since the rebuilt scenario need not hold it.
                if (fs.motion != "replay" && apply_preset_camera(fs.motion, preset_base)) {
                    const std::string name = fs.motion;
                    fs = apply_common(tune_common, preset_base);
                    fs.motion = name;
                }
                std::unique_ptr<Motion> motion;
                ReplayInput replay;
                if (fs.motion == "replay") {
                    if (fs.log_path.empty()) throw std::runtime_error("replay needs a log (--log FILE)");
                    replay = load_replay(fs, false);
                    motion = std::move(replay.motion);
                } else {
                    motion = make_preset(fs.motion, fs.preset);
                    // make_preset returns null for a name it does not know. Typed names have
                    // passed the option's check, so this concerns names from elsewhere, such as
                    // the scenario file.
                    if (!motion) throw std::runtime_error("unknown motion " + fs.motion);
                }
                ProgressBar bar("filters", !tune_common.quiet);
                const FilterChoice choice = choose_filter(fs, *motion, [&](int d, int t) { bar.update(d, t); });
                bar.finish();
                write_filter_choice(tune_common.out_dir, choice);
                std::cout << filter_choice_table(choice);
                // The comparison is already written at this point, so the folder holds a report
                // even though the offset search is skipped.
                if (filters_only) {
                    std::cout << "report: " << tune_common.out_dir << "/\n";
                    return 0;
                }
            }
            // From here on the scenario is `s` again, not `fs`: the motion, log and preset camera
            // chosen for the filter comparison do not reach the offset search.
            if (!tune_freqs.empty()) tune_opts.sweep.frequencies = parse_list("--frequencies", tune_freqs);
            tune_opts.sweep.axes = parse_axes(tune_axes);
            if (!shutters.empty()) tune_opts.shutters_ms = parse_list("--shutters", shutters);
            ProgressBar bar("tune", !tune_common.quiet);
            const TuneResult result = run_tune(s, tune_opts, [&](int d, int t) { bar.update(d, t); });
            bar.finish();
            write_tune_report(tune_common.out_dir, s, result);
            std::cout << "report: " << tune_common.out_dir << "/\n";
            std::cout << tune_table(result);
            return 0;
        }

        // Reached for "run" and for a call without any sub-command. This first pass is needed to
        // learn the motion, which the scenario file may name, before a preset's camera can be
        // looked up.
        Scenario s = apply_common(run_common);
        if (!motion_name.empty()) s.motion = motion_name;
        Scenario preset_base;
        // Skipped when a log is given, because the motion then becomes replay whatever was named.
        // Otherwise the file and options are applied a second time over the preset's camera, so
        // they still win over it.
        if (log_path.empty() && apply_preset_camera(s.motion, preset_base)) {
            const std::string name = s.motion;
            s = apply_common(run_common, preset_base);
            s.motion = name;
        }
        if (!log_path.empty()) {
            s.motion = "replay";
            s.log_path = log_path;
        }
        // The options of run itself are applied only now, because the rebuild above replaces the
        // whole scenario and would drop them.
        if (!orientation.empty()) s.log_orientation = orientation;
        if (!log_columns.empty()) s.log_columns = log_columns;
        if (!time_unit.empty()) s.log_time_unit = time_unit;
        if (!gyro_unit.empty()) s.log_gyro_unit = gyro_unit;
        if (!std::isnan(start)) s.log_start_s = start;
        if (!log_bias.empty()) s.log_bias = log_bias;
        if (!std::isnan(duration)) s.duration_s = duration;
        if (amplitude >= 0) s.preset.amplitude_deg = amplitude;
        if (frequency >= 0) s.preset.frequency_hz = frequency;
        if (pan >= 0) s.preset.pan_deg_s = pan;
        if (seed >= 0) s.preset.seed = static_cast<uint32_t>(seed);
        if (contact >= 0) s.contact_frames = contact;
        // The flag can only switch the sequence on; without it the scenario's own setting stands.
        if (sequence) s.png_sequence = true;

        std::unique_ptr<Motion> motion;
        // Declared outside the branch because the log is needed again below, for the clock and the
        // video frames, after its motion has been moved out.
        ReplayInput replay;
        if (s.motion == "replay") {
            if (s.log_path.empty()) throw std::runtime_error("replay needs a log (--log FILE)");
            // The second argument is true only when --duration was typed; a duration from the
            // scenario file alone does not count.
            replay = load_replay(s, !std::isnan(duration));
            std::cout << describe_replay(s, replay);
            write_replay_json(run_common.out_dir, s, replay);
            // Moved last, since the two calls above are given the whole replay and the move leaves
            // its motion pointer null.
            motion = std::move(replay.motion);
        } else {
            motion = make_preset(s.motion, s.preset);
            if (!motion) throw std::runtime_error("unknown motion " + s.motion);
        }
        if (!frame_timing.empty()) {
            // The frame file and the gyro log share the camera's clock; over
            // a preset the first frame starts the run.
            const FrameTimes t = load_frame_timing(frame_timing);
            // The log's first time stamp less the frame file's, in seconds: a log from 12.5 and
            // frames from 12.0 give 0.5. A typed frame file also wins over the clip's own timing
            // below.
            const double offset = s.motion == "replay" ? replay.log.time_origin_s - t.origin_s : 0.0;
            // Changes `s`, so it has to come before run_closed_loop and before the camera is built
            // from the scenario.
            apply_frame_timing(t, offset, s.duration_s, s);
            s.frame_timing_path = frame_timing;
            std::cout << "frames " << frame_timing << ":\n";
            for (const std::string &line : describe_frame_timing(t)) std::cout << "  " << line << "\n";
        } else if (s.motion == "replay" && replay.log.video_frames >= 2) {
            // A clip times its own frames: its video rate and the shutter of
            // each frame.
            const FrameTimes t = frame_timing_of_clip(replay.log, s.shutter_ms * 1e-3);
            apply_frame_timing(t, replay.log.time_origin_s, s.duration_s, s);
            std::cout << "frames of the clip:\n";
            for (const std::string &line : describe_frame_timing(t)) std::cout << "  " << line << "\n";
        }

        ProgressBar bar("closed loop", !run_common.quiet);
        const RunResult run = run_closed_loop(s, *motion, [&](int d, int t) { bar.update(d, t); });
        bar.finish();
        // Without a set-up there is nothing to measure, so the run ends here with the library's
        // messages and before the run report is written.
        if (run.setup_result != 0) {
            std::cerr << "eis-sim: the library refused the set-up (result " << run.setup_result << ")\n";
            for (const std::string &m : run.setup_messages) std::cerr << "  " << m << "\n";
            return 2;
        }
        // Built from the final scenario, after options, preset camera and frame timing, so that
        // the figures use the same settings as the run.
        const Camera camera(s);
        const ViewSeries views = trace_probes(run, camera, *motion, s.output_width, s.output_height);
        const Summary summary = summarize(run, views, camera, *motion, s);
        // What the room allows at best, for the figures beside the
        // stabilised ones: the library's own room, then the best paths in
        // it.  A room the library will not tell leaves the report without.
        std::optional<RoomBound> bound;
        // Only a runtime_error is absorbed here, leaving `bound` empty; any other exception goes
        // to the outer handler and ends the program without a report.
        try {
            bound = room_bound(s, summary, camera, *motion, measure_library_room(s));
        } catch (const std::runtime_error &e) {
            std::cerr << "eis-sim: no room bound: " << e.what() << "\n";
        }
        // The report holds a plain pointer to the bound, null when there is none, so `bound` must
        // stay alive until the summary table is printed.
        const RunReport report{s, run, views, summary, camera, *motion, bound ? &*bound : nullptr};
        write_run_report(run_common.out_dir, report, !no_images, !run_common.quiet);
        std::cout << summary_table(report);
        std::cout << "report: " << run_common.out_dir << "/\n";
        // A run that timed out still gets its report and table; only the exit code tells a calling
        // script.
        return run.timed_out ? 3 : 0;
    } catch (const std::exception &e) {
        std::cerr << "eis-sim: " << e.what() << "\n";
        return 1;
    }
}
