/*
 * Measures how much shake is left for every combination of shutter, gyro sample offset and
 * exposure-centre setting, and derives a recommended setting from a separate timing measurement.
 * run_tune fills a TuneResult in that order: frequencies are filtered, scenarios checked, the grid
 * swept, then the timing estimated. tune_table and write_tune_report present that result as text
 * and as files without running anything again. They look points up by their exact shutter value,
 * so the shutters in the result must stay the ones its points were stored with.
 */
#include "tune.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <stdexcept>

#include "plot.h"
#include "tune_timing.h"
#include "png_io.h"
#include "text_format.h"

namespace eis_sim {

namespace {

// Doubles are compared exactly, so the shutter has to be a stored value and not a recomputed one.
// The pointer refers into r.points and lasts as long as that vector is unchanged; it is null for a
// combination that was not swept.
const TunePoint *find_point(const TuneResult &r, double shutter, bool centre, int offset) {
    for (const TunePoint &p : r.points)
        if (p.shutter_ms == shutter && p.exposure_centre == centre && p.offset == offset) return &p;
    return nullptr;
}

// Mean residual of one setting over every shutter.
double mean_over_shutters(const TuneResult &r, bool centre, int offset) {
    // The lookup is used without a null check, so the setting must have been swept at every
    // shutter. run_tune clamps its offset to the scanned range, and tune_table takes offsets from
    // the points themselves.
    double sum = 0.0;
    for (double sh : r.shutters_ms) sum += find_point(r, sh, centre, offset)->residual;
    return sum / static_cast<double>(r.shutters_ms.size());
}

}  // namespace

TuneResult run_tune(const Scenario &base, const TuneOptions &o, const ProgressFn &progress) {
    if (o.offset_min > o.offset_max || o.offset_min < INT8_MIN || o.offset_max > INT8_MAX)
        throw std::runtime_error("tune: offsets must be a range within -128 to 127");
    TuneResult r;
    r.shutters_ms = o.shutters_ms.empty() ? std::vector<double>{base.shutter_ms} : o.shutters_ms;
    SweepOptions sweep = o.sweep;
    // The sweep is held to the scenario's own filter mode, so the points differ in shutter, offset
    // and exposure centre alone.
    sweep.filter_modes = {base.filter_mode};
    sweep.frequencies.clear();
    // The conditional picks the list that receives the frequency. Those hidden by the frame rate
    // are kept in the result so that the reports can name them.
    for (double f : o.sweep.frequencies)
        (frame_sampling_blind(f, base.frame_rate) ? r.skipped_frequencies : sweep.frequencies).push_back(f);
    if (sweep.frequencies.empty())
        throw std::runtime_error("tune: every frequency of the band is hidden by the frame rate");
    r.frequencies = sweep.frequencies;

    // Every scenario is checked before the first run, so a bad shutter
    // fails at once and not after minutes of sweeping.
    std::vector<Scenario> per_shutter;
    for (double sh : r.shutters_ms) {
        Scenario s = base;
        s.shutter_ms = sh;
        check_scenario(s);
        check_sweep_options(s, sweep);
        per_shutter.push_back(s);
    }

    // Offsets -2 to 2 are five values, times two exposure-centre settings is ten, plus two for the
    // timing makes 12 per shutter. Three shutters give a total of 36, which done reaches as the
    // last timing finishes.
    const int settings = 2 * (o.offset_max - o.offset_min + 1) + 2;  // and the timing's two runs a shake
    const int total = settings * static_cast<int>(per_shutter.size());
    int done = 0;
    for (const Scenario &shutter_scenario : per_shutter) {
        for (bool centre : {false, true}) {
            for (int offset = o.offset_min; offset <= o.offset_max; ++offset) {
                Scenario s = shutter_scenario;
                s.exposure_centre = centre;
                s.gyro_sample_offset = offset;
                const std::vector<SweepPoint> points = run_sweep(s, sweep);
                double sum = 0.0;
                for (const SweepPoint &p : points) sum += p.measured;
                // The residual of a setting is the plain mean over the swept frequencies, each
                // with equal weight.
                r.points.push_back({s.shutter_ms, offset, centre, sum / static_cast<double>(points.size())});
                if (progress) progress(++done, total);
            }
        }
    }

    // The offset the timing needs, measured at every shutter.
    double lag = 0.0, spread = 0.0, mismatch = 0.0, mismatch_spread = 0.0;
    // The timing is measured with the scenario's own offset and exposure-centre setting, not those
    // of the grid. Lag and mismatch are averaged over the shutters, while the spreads keep the
    // largest value seen. The two readout times are overwritten on each pass, so the last
    // shutter's values remain.
    for (const Scenario &shutter_scenario : per_shutter) {
        const TimingEstimate t = estimate_timing(shutter_scenario, sweep);
        lag += t.lag_ms;
        spread = std::max(spread, t.lag_spread_ms);
        mismatch += t.readout_mismatch_ms;
        mismatch_spread = std::max(mismatch_spread, t.readout_mismatch_spread_ms);
        r.true_readout_ms = t.true_readout_ms;
        r.told_readout_ms = t.told_readout_ms;
        done += 2;
        if (progress) progress(done, total);
    }
    r.timing_lag_ms = lag / static_cast<double>(per_shutter.size());
    r.timing_lag_spread_ms = spread;
    r.readout_mismatch_ms = mismatch / static_cast<double>(per_shutter.size());
    r.readout_mismatch_spread_ms = mismatch_spread;
    // Converts the lag to whole gyro samples: 2.6 ms at 1000 samples a second is 2.6, rounded to
    // 3.
    r.timing_offset = static_cast<int>(std::lround(r.timing_lag_ms * 1e-3 * base.gyro_rate));
    // The recommendation follows the measured timing and not the lowest residual in the grid.
    // timing_offset stays unclamped so that the table can tell when it lies outside the scan.
    // Clamping guarantees that the residual looked up below exists.
    r.best_offset = std::clamp(r.timing_offset, o.offset_min, o.offset_max);
    r.best_exposure_centre = true;
    r.best_residual = mean_over_shutters(r, r.best_exposure_centre, r.best_offset);
    return r;
}

std::string tune_table(const TuneResult &r) {
    std::ostringstream o;
    o << "residual / raw, mean over " << r.frequencies.size() << " frequencies from "
      << fmt("%g", r.frequencies.front()) << " to " << fmt("%g", r.frequencies.back()) << " Hz";
    if (!r.skipped_frequencies.empty()) {
        o << " (left out, hidden by the frame rate:";
        for (double f : r.skipped_frequencies) o << " " << fmt("%g", f);
        o << " Hz)";
    }
    o << "\n";
    o << "            ";
    for (double sh : r.shutters_ms) o << fmt("%8.1f ms      ", sh);
    if (r.shutters_ms.size() > 1) o << "   all shutters";
    o << "\n  offset    ";
    for (size_t i = 0; i < r.shutters_ms.size(); ++i) o << "  centre 0 centre 1";
    if (r.shutters_ms.size() > 1) o << "  centre 0 centre 1";
    o << "\n";
    // Used as a sorted set: each offset appears once and in ascending order, however many shutters
    // and settings share it.
    std::map<int, bool> offsets;
    for (const TunePoint &p : r.points) offsets[p.offset] = true;
    for (const auto &[offset, unused] : offsets) {
        // fmt takes a double, so the integer offset is printed with a floating-point format
        // without decimals.
        o << fmt("  %+6.0f    ", offset);
        for (double sh : r.shutters_ms)
            for (bool centre : {false, true}) o << fmt("%9.4f", find_point(r, sh, centre, offset)->residual);
        // With a single shutter this mean would repeat the columns beside it, so it is left out,
        // as in the two heading lines.
        if (r.shutters_ms.size() > 1)
            for (bool centre : {false, true}) o << fmt("%9.4f", mean_over_shutters(r, centre, offset));
        o << "\n";
    }
    o << "timing: the correction lags the picture by " << fmt("%.2f", r.timing_lag_ms) << " ms (within "
      << fmt("%.2f", r.timing_lag_spread_ms)
      << " ms over the band) against a camera whose timing is what the set-up says; gyro_sample_offset "
      << fmt("%+.0f", r.timing_offset) << " takes it back";
    if (r.timing_offset != r.best_offset) o << " (outside the offsets scanned)";
    o << "\n";
    // The mismatch is relative to the readout time of the set-up, so their sum is the measured
    // one: 15.00 ms with a mismatch of -0.40 ms gives 14.60 ms.
    o << "readout: the correction's lag across the rows says the camera reads a frame out in "
      << fmt("%.2f", r.told_readout_ms + r.readout_mismatch_ms) << " ms (" << fmt("%+.2f", r.readout_mismatch_ms)
      << " ms, within " << fmt("%.2f", r.readout_mismatch_spread_ms) << " ms over the band, against the "
      << fmt("%.2f", r.told_readout_ms)
      << " ms the set-up's line time says; the scenario's camera: " << fmt("%.2f", r.true_readout_ms) << " ms)\n";
    // Offset 0 may lie outside the scan, and looking it up then would dereference a null pointer.
    // NaN marks that case and drops the comparison below, as does a zero residual, which cannot be
    // divided by.
    const double plain = offsets.count(0) ? mean_over_shutters(r, false, 0) : std::nan("");
    o << "recommended: gyro_sample_offset " << r.best_offset << " with exposure_centre "
      << (r.best_exposure_centre ? "on" : "off");
    if (!std::isnan(plain) && plain > 0.0)
        o << ", " << fmt("%.2f", r.best_residual / plain) << " x the residual of offset 0 without it";
    o << "\n";
    o << "best: gyro_sample_offset=" << r.best_offset << " exposure_centre=" << (r.best_exposure_centre ? 1 : 0)
      << " residual=" << fmt("%.4f", r.best_residual) << "\n";
    return o.str();
}

void write_tune_report(const std::string &dir, const Scenario &base, const TuneResult &r) {
    namespace fs = std::filesystem;
    using nlohmann::json;
    fs::create_directories(dir);
    json j;
    // The scenario arrives as JSON text and is parsed so that it nests as an object instead of a
    // quoted string.
    j["scenario"] = json::parse(scenario_to_json(base));
    j["shutters_ms"] = r.shutters_ms;
    j["frequencies_hz"] = r.frequencies;
    j["skipped_frequencies_hz"] = r.skipped_frequencies;
    json arr = json::array();
    for (const TunePoint &p : r.points)
        arr.push_back({{"shutter_ms", p.shutter_ms},
                       {"gyro_sample_offset", p.offset},
                       {"exposure_centre", p.exposure_centre},
                       {"residual", p.residual}});
    j["points"] = arr;
    j["timing"] = {{"lag_ms", r.timing_lag_ms},
                   {"lag_spread_ms", r.timing_lag_spread_ms},
                   {"gyro_sample_offset", r.timing_offset},
                   {"readout_mismatch_ms", r.readout_mismatch_ms},
                   {"readout_mismatch_spread_ms", r.readout_mismatch_spread_ms},
                   {"true_readout_ms", r.true_readout_ms},
                   {"told_readout_ms", r.told_readout_ms}};
    j["best"] = {{"gyro_sample_offset", r.best_offset},
                 {"exposure_centre", r.best_exposure_centre},
                 {"residual", r.best_residual}};
    std::ofstream(dir + "/tune.json") << j.dump(2) << "\n";
    {
        // The block closes the CSV before the plots are drawn. Its figures have the stream's
        // default six significant digits, so tune.json is the place to read full precision.
        std::ofstream csv(dir + "/tune.csv");
        csv << "shutter_ms,gyro_sample_offset,exposure_centre,residual\n";
        for (const TunePoint &p : r.points)
            csv << p.shutter_ms << ',' << p.offset << ',' << (p.exposure_centre ? 1 : 0) << ',' << p.residual << '\n';
    }
    std::vector<RgbImage> panels;
    // One panel per shutter, with a curve for each exposure-centre setting. The points are taken
    // in stored order, and run_tune stores offsets ascending, so each curve runs from left to
    // right.
    for (double sh : r.shutters_ms) {
        Series off{"exposure_centre 0", 0xd62728, {}, {}};
        Series on{"exposure_centre 1", 0x1f77b4, {}, {}};
        for (const TunePoint &p : r.points) {
            if (p.shutter_ms != sh) continue;
            Series &series = p.exposure_centre ? on : off;
            series.x.push_back(p.offset);
            series.y.push_back(p.residual);
        }
        PlotSpec spec;
        spec.title = "shutter " + fmt("%g", sh) + " ms: mean residual / raw";
        spec.x_label = "gyro_sample_offset (samples)";
        spec.height = 240;
        panels.push_back(draw_plot(spec, {off, on}));
    }
    write_png(dir + "/tune.png", stack_vertical(panels));
}

}  // namespace eis_sim
