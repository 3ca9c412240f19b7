// The true room of the crop: how far each axis may rotate before the input
// window the warp step would derive no longer fits inside the VIN.
//
// The room is not estimated from the spare border alone: it is measured by
// running the band procedure of the frame path over the channel's own grid
// under a held rotation, aligning the bounding box as the warp step does and
// asking the same question update_warp_eis asks.  So the alignment of the
// engine, the lens mapping in use and the shape of the rotated grid (a roll
// lifts a corner of the window long before the half-height is spent) are
// all in it.
#include "init/true_room.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/numeric.h"
#include "geometry/camera_model.h"
#include "geometry/vcoord_band.h"
#include "geometry/warp_input.h"
#include "init/grid_layout.h"

namespace eis {

namespace {

// The doubling search starts here, well below a pixel's worth of rotation
// for any focal length a camera has.
constexpr float FIRST_STEP_RAD = 1.0f / 1024.0f;
// Bisection ends when the bracket is this narrow.
constexpr float ROOM_RESOLUTION_RAD = 1e-6f;
// Band runs one search may spend; an ordinary camera needs well under a
// hundred.
constexpr int ROOM_PROBES = 400;
// The finest rounding step of the window's edges.
constexpr float EDGE_STEP_PX = 8.0f;

// A rotation held over the whole exposure: every row of the frame would
// match a sample of the same rotation, so one sample stands for all.  The
// roll is stored with the sign inverted, as the worker stores the filter's.
void hold_rotation(eis_context_t &ctx, int axis, double angle) {
    angle_sample_t &s = ctx.angle_samples[0];
    fill_angle_block(s.yaw, axis == AXIS_YAW ? angle : 0.0);
    fill_angle_block(s.pitch, axis == AXIS_PITCH ? angle : 0.0);
    fill_angle_block(s.rotate, axis == AXIS_ROTATE ? -angle : 0.0);
    s.row = ctx.vin_area.top;
    ctx.angle_sample_count = 1;
}

// One held rotation: the band's bounding box, and the window aligned from
// it without any axis pinned (the room is a property of the geometry,
// whatever axis the channel leaves uncorrected).
struct probe_t {
    float angle;
    eis_window_t box;
    eis_window_t window;
    bool fits;
};

eis_window_t align(const eis_context_t &ctx, const eis_window_t &box) {
    return align_warp_input(box, ctx.vin_area, 0);
}

bool inside(const eis_context_t &ctx, const eis_window_t &window) {
    return window.width != 0 && window.height != 0 &&
           window_inside_vin(window, ctx.vin_area, ctx.opt_center);
}

bool same_window(const eis_window_t &a, const eis_window_t &b) {
    return a.width == b.width && a.height == b.height && a.top == b.top && a.left == b.left;
}

// The search along one axis and direction.  Its probes are counted: a
// geometry whose window keeps changing (a very large room, a degenerate grid)
// ends the search at the last angle known to fit, so set-up stays short and
// the room errs on the safe side.
struct room_search_t {
    eis_context_t &ctx;
    int axis;
    double sense;
    int probes_left;

    probe_t probe(float angle) {
        if (probes_left > 0) --probes_left;
        hold_rotation(ctx, axis, sense * static_cast<double>(angle));
        probe_t p{angle, {}, {}, false};
        if (ldc_enabled(ctx))
            map_grid_rows(ctx, p.box, BAND_ALL);
        else
            calc_vcoord(ctx, p.box, BAND_ALL);
        p.window = align(ctx, p.box);
        p.fits = inside(ctx, p.window);
        return p;
    }

    // The window is a step function of the four box edges, each of which
    // moves steadily with the angle.  Between two probes in which at most one
    // edge crosses a rounding step, the window takes only the two probes'
    // values.  Where two edges cross, it passes through a third window
    // between them, and that one may be refused even though both ends fit:
    // the 16-column width step makes a window whose left edge moved on by 8
    // columns end 8 columns further right.  So probes are split until the
    // crossings are apart.
    bool crossings_apart(const probe_t &a, const probe_t &b) const {
        float eis_window_t::*const edges[] = {&eis_window_t::top, &eis_window_t::bottom,
                                              &eis_window_t::left, &eis_window_t::right};
        int crossing = 0;
        for (float eis_window_t::*edge : edges) {
            // Rounding steps are 8 pixels apart: a shorter move crosses one
            // at most.  A NaN move is never settled.
            if (!(std::fabs(b.box.*edge - a.box.*edge) < EDGE_STEP_PX)) return false;
            eis_window_t one = a.box;
            one.*edge = b.box.*edge;
            if (!same_window(align(ctx, one), a.window)) ++crossing;
        }
        return crossing <= 1;
    }

    // The largest angle of [a, b] before the window is first refused, given
    // that it fits at a; b.angle when it fits throughout.
    float last_fitting(const probe_t &a, const probe_t &b) {
        if (b.angle - a.angle <= ROOM_RESOLUTION_RAD) return b.fits ? b.angle : a.angle;
        if (probes_left == 0) return a.angle;
        if (crossings_apart(a, b)) {
            if (b.fits) return b.angle;
            // A single crossing refuses the window: bisect for it.
            float in = a.angle;
            float out = b.angle;
            while (out - in > ROOM_RESOLUTION_RAD) {
                const float mid = 0.5f * (in + out);
                if (mid <= in || mid >= out) break;
                if (probe(mid).fits)
                    in = mid;
                else
                    out = mid;
            }
            return in;
        }
        const probe_t mid = probe(0.5f * (a.angle + b.angle));
        const float first = last_fitting(a, mid);
        if (first < mid.angle || !mid.fits) return first;
        return last_fitting(mid, b);
    }
};

}  // namespace

float room_toward(eis_context_t &ctx, int axis, int direction, float bound) {
    room_search_t search{ctx, axis, direction < 0 ? -1.0 : 1.0, ROOM_PROBES};
    probe_t from = search.probe(0.0f);
    if (!from.fits) return 0.0f;

    // Outward in doubling steps: the first refusal is what counts (far beyond
    // it the pinhole mapping folds over and may look inside again).
    float step_end = std::min(FIRST_STEP_RAD, bound);
    for (;;) {
        const probe_t to = search.probe(step_end);
        const float room = search.last_fitting(from, to);
        if (room < to.angle || !to.fits || to.angle >= bound) return room;
        from = to;
        step_end = std::min(2.0f * step_end, bound);
    }
}

void init_true_room(eis_context_t &ctx) {
    // The room is the nearer of the two directions; the second search only
    // needs to look within the first one's room.
    for (int axis : {AXIS_YAW, AXIS_PITCH, AXIS_ROTATE}) {
        const float ahead = room_toward(ctx, axis, 1, TRUE_ROOM_LIMIT_RAD);
        ctx.true_room_rad[axis] = room_toward(ctx, axis, -1, ahead);
    }
    ctx.true_room_focal_length = ctx.focal_length;

    // The measurement borrowed the frame's scratch; a fresh channel starts
    // with the points as laid out and no angle samples, as before.
    reset_warp_tables(ctx);
    std::memset(ctx.angle_samples, 0, sizeof ctx.angle_samples);
    ctx.angle_sample_count = 0;
}

}  // namespace eis
