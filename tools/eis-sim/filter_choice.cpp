/*
 * Tries a fixed list of stabilisation filters on the same motion and recommends one. choose_filter
 * builds the list, simulates a closed-loop run for each candidate, stores the measured ratios and
 * counts in it, and only then lets pick_filter rank them. The resulting FilterChoice feeds both
 * the text table and the JSON file, which refer to the winner by its index, so the candidate order
 * must not change after the choice.
 */
#include "filter_choice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <tuple>

#include "camera.h"
#include "metrics.h"
#include "sweep.h"
#include "text_format.h"

namespace eis_sim {

namespace {

// Any mode that is neither smooth nor stationary is shown as action.
std::string filter_name(int mode) {
    return mode == kFilterSmooth ? "smooth" : mode == EIS_FILTER_STATIONARY ? "stationary" : "action";
}

// Yields twelve candidates: four action, three stationary and five smooth. Their order matters,
// because pick_filter settles ties in favour of the earlier one.
std::vector<FilterCandidate> candidates_for(const Scenario &base) {
    std::vector<FilterCandidate> out;
    for (int mode : {EIS_FILTER_ACTION, EIS_FILTER_STATIONARY}) {
        for (int k : {1, 2, 4, 8}) {
            if (mode == EIS_FILTER_STATIONARY && k > 4) continue;
            FilterCandidate c;
            c.filter_mode = mode;
            c.scale_factor = k;
            // Multiplies the scale in effect for the base scenario, axis by axis, and caps it:
            // 20000 at x4 would be 80000 and becomes 65535. Axes can therefore lose their original
            // proportion at high factors.
            c.yaw_scale = std::min(effective_filter_scale(base, kYaw) * k, 65535);
            c.pitch_scale = std::min(effective_filter_scale(base, kPitch) * k, 65535);
            c.rotate_scale = std::min(effective_filter_scale(base, kRoll) * k, 65535);
            c.strength = "scales " + std::to_string(c.yaw_scale) + "/" + std::to_string(c.pitch_scale) + "/" +
                         std::to_string(c.rotate_scale) + " (x" + std::to_string(k) + ")";
            out.push_back(c);
        }
    }
    // The library reads 0 as its default corner.
    for (int chz : {8, 0, 30, 60, 120}) {
        // The corner is in hundredths of a hertz, so 30 is labelled 0.30 Hz. A 0 is kept as 0 in
        // the candidate, and only the label shows the default's value.
        FilterCandidate c;
        c.filter_mode = kFilterSmooth;
        c.smooth_corner_chz = chz;
        c.strength = "corner " + fmt("%.2f", (chz == 0 ? kDefaultSmoothCornerChz : chz) / 100.0) + " Hz" +
                     (chz == 0 ? " (default)" : "");
        out.push_back(c);
    }
    return out;
}

}  // namespace

// Tuples compare from the left, so trouble() decides first and the ratio only separates candidates
// that are equal there: one without trouble at ratio 0.6 beats one with trouble at 0.2. Without
// shake in the band its ratio says little, so mid-run jitter takes its place. The list must not be
// empty, since the returned index is used directly.
size_t pick_filter(const std::vector<FilterCandidate> &candidates, bool band_has_shake) {
    auto key = [&](const FilterCandidate &c) {
        return std::make_tuple(c.trouble(), band_has_shake ? c.band_ratio : c.jitter_mid_ratio);
    };
    size_t best = 0;
    for (size_t i = 1; i < candidates.size(); ++i)
        if (key(candidates[i]) < key(candidates[best])) best = i;
    return best;
}

// Works on a copy and sets only the fields that belong to the candidate's filter; the other
// family's settings stay as in the base.
Scenario with_filter(const Scenario &base, const FilterCandidate &c) {
    Scenario s = base;
    s.filter_mode = c.filter_mode;
    if (c.filter_mode == kFilterSmooth) {
        s.smooth_corner_chz = c.smooth_corner_chz;
    } else {
        s.yaw_filter_scale = c.yaw_scale;
        s.pitch_filter_scale = c.pitch_scale;
        s.rotate_filter_scale = c.rotate_scale;
    }
    return s;
}

FilterChoice choose_filter(const Scenario &base, const Motion &motion, const ProgressFn &progress) {
    FilterChoice out;
    out.motion = base.motion;
    Scenario run_base = base;
    // Short scenarios are lengthened to the minimum for a choice. The check comes after this
    // change, so it covers the scenario that is really run.
    run_base.duration_s = std::max(base.duration_s, kFilterChoiceMinS);
    check_scenario(run_base);
    out.duration_s = run_base.duration_s;
    out.candidates = candidates_for(run_base);
    int done = 0;
    for (FilterCandidate &c : out.candidates) {
        const Scenario s = with_filter(run_base, c);
        const RunResult run = run_closed_loop(s, motion);
        // One refused set-up ends the whole choice with an exception; no partial ranking is
        // returned.
        if (run.setup_result != 0)
            throw std::runtime_error("tune: the library refused the set-up of the " + filter_name(c.filter_mode) +
                                     " filter (result " + std::to_string(run.setup_result) + ")");
        const Camera camera(s);
        const ViewSeries views = trace_probes(run, camera, motion, s.output_width, s.output_height);
        const Summary sum = summarize(run, views, camera, motion, s);
        out.band_has_shake = sum.raw_band.rms_px >= kStillBandPx;
        // Stabilised over raw, so below 1 is an improvement: 0.5 px against 2.0 px gives 0.25. A
        // raw value of zero gives 0 instead of a division by zero.
        c.band_ratio = sum.raw_band.rms_px > 0.0 ? sum.stabilised_band.rms_px / sum.raw_band.rms_px : 0.0;
        c.jitter_mid_ratio = sum.raw.mid_rms > 0.0 ? sum.stabilised.mid_rms / sum.raw.mid_rms : 0.0;
        c.rotation_ratio = sum.rotation_ratio;
        c.android_roll_ratio = sum.android_roll_ratio;
        c.margin_alarms = sum.counts.margin_alarms;
        c.frames_worse_than_raw = sum.frames_worse_than_raw;
        if (progress) progress(++done, static_cast<int>(out.candidates.size()));
    }
    // Has to follow the loop, as it reads the measurements stored there.
    out.best = pick_filter(out.candidates, out.band_has_shake);
    return out;
}

std::string filter_choice_table(const FilterChoice &ch) {
    std::ostringstream o;
    o << "filters over motion " << ch.motion << " (" << fmt("%.1f", ch.duration_s) << " s)"
      << (ch.band_has_shake ? "" : ", no shake in the band: ranked by mid-run jitter") << "\n";
    o << "  filter      strength                      band   mid-run  rotation  roll(android)  alarms  worse\n";
    for (size_t i = 0; i < ch.candidates.size(); ++i) {
        const FilterCandidate &c = ch.candidates[i];
        std::string name = filter_name(c.filter_mode), strength = c.strength;
        // resize pads short texts and cuts long ones, which keeps the columns aligned. It acts on
        // copies, so the recommendation below still prints the full strength.
        name.resize(10, ' ');
        strength.resize(28, ' ');
        o << (i == ch.best ? "* " : "  ") << name << "  " << strength << fmt("%6.3f", c.band_ratio)
          << fmt("%10.3f", c.jitter_mid_ratio) << fmt("%10.3f", c.rotation_ratio)
          << (c.android_roll_ratio ? fmt("%15.3f", *c.android_roll_ratio) : std::string("              -"))
          << fmt("%8.0f", c.margin_alarms) << fmt("%7.0f", c.frames_worse_than_raw) << "\n";
    }
    const FilterCandidate &b = ch.candidates[ch.best];
    o << "recommended filter: " << filter_name(b.filter_mode) << ", " << b.strength;
    if (b.filter_mode == kFilterSmooth)
        o << " (--filter-mode smooth, library.smooth_corner_chz " << b.smooth_corner_chz << ")";
    else
        o << " (--filter-mode " << b.filter_mode << ", library yaw/pitch/rotate_filter_scale " << b.yaw_scale << "/"
          << b.pitch_scale << "/" << b.rotate_scale << ")";
    // The closing remark can speak for all candidates because trouble() ranks first: if the winner
    // has trouble, none was without it.
    o << ": shake band " << fmt("%.3f", b.band_ratio) << " of raw, mid-run jitter " << fmt("%.3f", b.jitter_mid_ratio)
      << " of raw, " << b.margin_alarms << " margin alarms, " << b.frames_worse_than_raw << " frames worse than raw"
      << (b.trouble() ? " (every candidate has alarms or worse frames)" : "") << "\n";
    return o.str();
}

void write_filter_choice(const std::string &dir, const FilterChoice &ch) {
    using nlohmann::json;
    // Creates missing parent directories too, and accepts a directory that already exists.
    std::filesystem::create_directories(dir);
    // Both the scales and the smooth corner are written for all candidates; filter_mode tells
    // which of them applied. A missing roll ratio becomes null, which keeps it distinct from a
    // measured 0.
    json arr = json::array();
    for (const FilterCandidate &c : ch.candidates)
        arr.push_back({{"filter_mode", filter_mode_name(c.filter_mode)},
                       {"strength", c.strength},
                       {"yaw_filter_scale", c.yaw_scale},
                       {"pitch_filter_scale", c.pitch_scale},
                       {"rotate_filter_scale", c.rotate_scale},
                       {"smooth_corner_chz", c.smooth_corner_chz},
                       {"band_ratio", c.band_ratio},
                       {"jitter_mid_ratio", c.jitter_mid_ratio},
                       {"rotation_ratio", c.rotation_ratio},
                       {"android_roll_ratio", c.android_roll_ratio ? json(*c.android_roll_ratio) : json(nullptr)},
                       {"margin_alarms", c.margin_alarms},
                       {"frames_worse_than_raw", c.frames_worse_than_raw}});
    // "recommended" is a zero-based index into "candidates", so the array has to keep the order of
    // ch.candidates.
    json j = {{"motion", ch.motion},
              {"duration_s", ch.duration_s},
              {"band_has_shake", ch.band_has_shake},
              {"candidates", arr},
              {"recommended", static_cast<int>(ch.best)}};
    // The temporary stream replaces an existing file, and is flushed and closed at the end of this
    // statement.
    std::ofstream(dir + "/filter.json") << j.dump(2) << "\n";
}

}  // namespace eis_sim
