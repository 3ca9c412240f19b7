// The report folder of a run or a sweep, and the tables printed on stdout.
//
// A run writes summary.json, frames.csv, angles.png, jitter.png,
// contact_sheet.png, motion.gif, long_exposure.png (motion_pictures.h) and,
// when asked, frames/raw_NNNN.png and
// frames/stabilised_NNNN.png.  A sweep writes sweep.json, sweep.csv and
// sweep.png.
#ifndef EIS_SIM_REPORT_H
#define EIS_SIM_REPORT_H

#include <string>
#include <vector>

#include "camera.h"
#include "metrics.h"
#include "room_bound.h"
#include "scenario.h"
#include "sim_run.h"
#include "sweep.h"

namespace eis_sim {

struct RunReport {
    const Scenario &scenario;
    const RunResult &run;
    const ViewSeries &views;
    const Summary &summary;
    const Camera &camera;
    const Motion &motion;
    // What the room allows at best (room_bound.h); none: not computed.
    const RoomBound *bound = nullptr;
};

// The command the warp engine shows in frame f: the last one that arrived
// (metrics.h), or `before_first` until one has.
const WarpJob &shown_job(const RunReport &r, int f, const WarpJob &before_first);

std::string summary_table(const RunReport &r);
void write_run_report(const std::string &dir, const RunReport &r, bool images, bool show_progress);

std::string sweep_table(const std::vector<SweepPoint> &points);
void write_sweep_report(const std::string &dir, const Scenario &base, const SweepOptions &options,
                        const std::vector<SweepPoint> &points);

}  // namespace eis_sim

#endif
