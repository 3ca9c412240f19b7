// Pictures that show the motion, the way people judge stabilisation:
//   motion.gif         the unstabilised centre crop beside the stabilised
//                      output, animated, for report.gif_seconds from the end
//                      of the warm-up;
//   long_exposure.png  the mean of every frame of the run, crop beside
//                      stabilised: the shake blurs the one and not the other.
// Both are reduced by report.preview_scale.
#ifndef EIS_SIM_MOTION_PICTURES_H
#define EIS_SIM_MOTION_PICTURES_H

#include <string>

#include "report.h"

namespace eis_sim {

struct MotionPictureFiles {
    std::string gif;        // empty when report.gif_seconds is 0
    std::string composite;  // long_exposure.png
    int gif_frames = 0;
    int composite_frames = 0;
};

MotionPictureFiles write_motion_pictures(const std::string &dir, const RunReport &r, bool show_progress);

}  // namespace eis_sim

#endif
