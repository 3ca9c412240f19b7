// Renders what the rolling-shutter camera records: a test chart at infinity
// (a checkerboard of 2-degree squares with round markers every 10 degrees
// and a cross at the straight-ahead direction) seen through the lens model
// under the true attitude at each row's exposure time.
#ifndef EIS_SIM_RENDERER_H
#define EIS_SIM_RENDERER_H

#include <functional>

#include "camera.h"
#include "motion.h"
#include "warp_engine.h"

namespace eis_sim {

// Grey value of the chart in world direction d; `blur` is the angular size
// of one pixel (radians), used to soften edges so the picture does not alias.
double chart_value(const Vec3 &d, double blur);

// Runs body(y) for every row y in [0, rows), spread over a few threads.
void for_rows(int rows, const std::function<void(int)> &body);

// Raw premain frame `frame` of the run.
Image render_raw_frame(const Camera &camera, const Motion &motion, int frame, int width, int height);

// The raw frame reduced by `scale`, rendered at that size: each preview
// pixel is the chart at the centre of its scale x scale block, seen under
// the attitude of that row, with edges softened over the block.  Scale 1 is
// render_raw_frame.
Image render_raw_preview(const Camera &camera, const Motion &motion, int frame, int width, int height, int scale);

// The command the engine shows before any has arrived, and the
// unstabilised view to compare with: the centre crop of the EIS output size,
// scaled to the output.
WarpJob centre_crop_job(const Scenario &s);

// What the warp engine would output for `job` in frame `frame`, reduced by
// `scale` (each preview pixel at the centre of its scale x scale block),
// computed from the chart directly rather than from a rendered frame: the
// source position of every preview pixel is seen under the attitude of its
// own row.  Positions outside the premain image read black, as in the engine.
Image render_view_preview(const Camera &camera, const Motion &motion, int frame, const WarpJob &job, int premain_width,
                          int premain_height, int scale);

}  // namespace eis_sim

#endif
