// The shake band: the part of a rotation that a viewer sees as shake, with
// intended turns and pans left out.
//
// A series of attitudes becomes three angle series by summing its body
// turns axis by axis (the turn from one attitude to the next, in the yaw,
// pitch and roll senses of motion.h).  Small turns sum like angles and
// large ones never wrap, so a 180 degree turn leaves a smooth, slow curve.
// A zero-phase band-pass (fourth-order Butterworth high- and low-pass, run
// forwards and backwards, corners set so the pair is 3 dB down at the band
// edges) then keeps what lies between the band's edges; what lies below
// the lower edge is the intended motion.
#ifndef EIS_SIM_SHAKE_BAND_H
#define EIS_SIM_SHAKE_BAND_H

#include <array>
#include <cstddef>
#include <vector>

#include "rotation.h"

namespace eis_sim {

// Zero-phase filters of a series sampled at fs Hz.  Each ends in a mirrored
// continuation of the series, so the ends carry no start-up swing; a corner
// at or above half of fs is no filter.
std::vector<double> band_pass(const std::vector<double> &v, double fs, double lo_hz, double hi_hz);
std::vector<double> low_pass(const std::vector<double> &v, double fs, double hz);

// Body turns of consecutive attitudes summed axis by axis (first = 0).
std::vector<Angles> summed_turns(const std::vector<Quat> &attitude);

struct BandFigure {
    double rms_deg = 0.0;              // root of the summed squares of the three axes
    std::array<double, 3> axis_deg{};  // yaw, pitch, roll
    double rms_px = 0.0;               // the displacement of a probe, RMS over the probe grid
};

// The band RMS of attitudes sampled at fs over samples [first, size).
// Pixels: yaw and pitch move every probe by focal_px per radian, roll
// moves a probe by its distance from the centre, whose mean square over
// the grid is probe_radius2_px.
BandFigure band_figure(const std::vector<Quat> &attitude, double fs, double lo_hz, double hi_hz, std::size_t first,
                       double focal_px, double probe_radius2_px);

// Peak-to-peak of the intended motion (below lo_hz) per axis, degrees, over
// samples [first, size): yaw, pitch, roll.
std::array<double, 3> intended_motion_deg(const std::vector<Quat> &attitude, double fs, double lo_hz,
                                          std::size_t first);

}  // namespace eis_sim

#endif
