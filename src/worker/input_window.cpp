// The warp step of an enabled frame: from the bounding box of the source
// points to the input window, the warp vectors and the tables, with the
// margin alarm that eases the window back after a refused one.
#include "worker/input_window.h"

#include <algorithm>
#include <cstring>

#include "common/numeric.h"
#include "geometry/vcoord_band.h"
#include "geometry/vcoord_threads.h"
#include "geometry/warp_input.h"
#include "geometry/warp_vector.h"
#include "init/grid_layout.h"
#include "utils_log.h"
#include "worker/warp_command.h"

namespace eis {

namespace {

// Frames in which the window's top is held back after a refused window.
constexpr uint8_t MARGIN_ALARM_FRAMES = 30;
// Rows the window's top may move down per frame while the alarm is active.
constexpr uint32_t MARGIN_ALARM_STEP = 16;

// Joins the two half-grid boxes.  Both halves are cleared afterwards, so a
// half that is not recomputed next frame shows up as an empty box (its top or
// bottom at the optical centre) and find_input falls back to the previous
// window.
void merge_half_areas(eis_context_t &ctx, eis_window_t &raw) {
    const eis_window_t &top = ctx.top_half_area;
    const eis_window_t &bot = ctx.bot_half_area;
    raw.top = top.top;
    raw.bottom = bot.bottom;
    raw.left = exceeds(top.left, bot.left) ? bot.left : top.left;
    raw.right = exceeds(top.right, bot.right) ? top.right : bot.right;
    std::memset(&ctx.top_half_area, 0, sizeof ctx.top_half_area);
    std::memset(&ctx.bot_half_area, 0, sizeof ctx.bot_half_area);
}

bool same_window(const eis_window_t &a, const eis_window_t &b) {
    return a.width == b.width && a.height == b.height && a.top == b.top && a.bottom == b.bottom &&
           a.left == b.left && a.right == b.right;
}

// The window of a refused frame is a fallback (or the empty-window command);
// its rows are laid out for it, and a failed layout leaves the command's rows
// as they were.
void lay_out_fallback_rows(eis_context_t &ctx, const eis_window_t &aligned) {
    set_hwarp_vgrid(aligned, ctx.hor_table);
    announce_hor_rows(ctx.hor_table, ctx.warp_cmd);
}

// The tables that go out belong to the window and the row layout that the
// command announces.  An accepted window gets tables built for it.  A refused
// frame holds the previous one: its fallback is the last window, whose tables
// the buffers still hold.  Any other fallback (the whole VIN, or the empty
// window) has no tables of its own, and the buffers hold those of another
// window, possibly with another row layout: they are cleared, so the frame
// goes out without correction rather than with stale displacements.
void write_warp_tables(eis_context_t &ctx, const eis_window_t &aligned, int window_result) {
    if (window_result == 0) {
        fill_warp_tables(ctx, aligned);
        return;
    }
    const bool holds_last = same_window(aligned, ctx.last_input_area);
    if (!holds_last || filter_mode_of(ctx) == EIS_FILTER_STATIONARY) zero_warp_tables(ctx);
}

}  // namespace

void find_input(eis_context_t &ctx, eis_window_t &area) {
    const uint32_t vin_width = ctx.vin_area.width;
    const uint32_t vin_height = ctx.vin_area.height;

    // A box wider than the VIN is centred on it; otherwise only the size is
    // rounded up (to the engine's 32-column and 16-row steps) and the edges
    // stay where the source points put them.
    const int32_t w = trunc_i32(area.right - area.left);
    if (int64_t{w} > int64_t{vin_width}) {
        area.width = vin_width;
        area.left = static_cast<float>(-static_cast<int64_t>(vin_width / 2));
        area.right = static_cast<float>(vin_width) + area.left;
    } else {
        area.width = static_cast<uint32_t>((int64_t{w} + 31) & ~int64_t{31});
    }
    const int32_t h = trunc_i32(area.bottom - area.top);
    if (int64_t{h} > int64_t{vin_height}) {
        area.height = vin_height;
        area.top = static_cast<float>(-static_cast<int64_t>(vin_height / 2));
        area.bottom = static_cast<float>(vin_height) + area.top;
    } else {
        area.height = static_cast<uint32_t>((int64_t{h} + 15) & ~int64_t{15});
    }

    if (area.width == 0 || area.height == 0 || is_tiny(area.top) || is_tiny(area.bottom)) {
        area = ctx.prev_frame_input;
        log_debug("find_input", "Use previous frame input.\n");
    } else {
        ctx.prev_frame_input = area;
    }
    log_debug("find_input",
              "unaligned_input: left: %f right: %f top: %f bottom: %f width: %d height: %d\n",
              static_cast<double>(area.left), static_cast<double>(area.right),
              static_cast<double>(area.top), static_cast<double>(area.bottom),
              static_cast<int>(area.width), static_cast<int>(area.height));
}

int restore_from_margin_alarm(eis_context_t &ctx, uint32_t prev_width, uint32_t prev_height,
                              uint32_t prev_x, uint32_t prev_y) {
    (void)prev_x;
    eis_warp_cmd_t &cmd = ctx.warp_cmd;
    log_debug("restore_from_margin_alarm", "curr_area_input %dx%d + leftxtop %dx%d\n",
              static_cast<int>(cmd.input_width), static_cast<int>(cmd.input_height),
              static_cast<int>(cmd.input_x), static_cast<int>(cmd.input_y));

    if (prev_height == 0 || prev_width == 0 || cmd.input_y <= prev_y ||
        cmd.input_y - prev_y <= MARGIN_ALARM_STEP)
        return -1;

    // The top moved down too far in one frame: let it move by one step only.
    // The bottom stays where the previous window ended, unless this frame's
    // own window ends lower: the tables are built for the held-back window
    // from this frame's source rows, so it must still contain them all.
    // Both bottoms lie inside the VIN, and a height grown to the engine's
    // 8-row step moves the top up rather than the bottom down: the top then
    // moves down by less than one step.
    const uint64_t prev_bottom = uint64_t{prev_y} + prev_height;
    const uint64_t own_bottom = uint64_t{cmd.input_y} + cmd.input_height;
    const uint64_t bottom = std::max(prev_bottom, own_bottom);
    const uint64_t held_top = uint64_t{prev_y} + MARGIN_ALARM_STEP;
    const uint64_t height = bottom > held_top ? (bottom - held_top + 7) & ~uint64_t{7} : 0;
    const uint64_t top = bottom > height ? bottom - height : 0;
    cmd.input_y = static_cast<uint32_t>(top);
    cmd.input_height = static_cast<uint32_t>(height);
    eis_window_t &aligned = ctx.aligned_area;
    aligned.height = static_cast<uint32_t>(height);
    aligned.top = static_cast<float>(top) - ctx.opt_center.y;
    aligned.bottom = aligned.top + static_cast<float>(height);

    // The held-back window has rows of its own; the vectors follow them, and
    // the tables are written once the window is final.
    set_hwarp_vgrid(aligned, ctx.hor_table);
    calc_warp_vector(ctx);
    const int result = update_warp_eis(ctx, aligned, cmd);
    if (result != 0) lay_out_fallback_rows(ctx, aligned);
    --ctx.margin_alarm_count;
    return result;
}

void do_eis(eis_context_t &ctx) {
    eis_warp_cmd_t &cmd = ctx.warp_cmd;
    const uint32_t pw = cmd.input_width;
    const uint32_t ph = cmd.input_height;
    const uint32_t px = cmd.input_x;
    const uint32_t py = cmd.input_y;
    log_debug("do_eis", "prev warp area input %dx%d + leftxtop %dx%d\n", static_cast<int>(pw),
              static_cast<int>(ph), static_cast<int>(px), static_cast<int>(py));

    eis_window_t &raw = ctx.raw_area;
    if (warp_calc_mode_of(ctx) == EIS_WARP_CALC_HALF_GRID_THREADS) {
        // A hand-shake cut short by close may leave a half-grid thread still
        // writing its band: the grid cannot be read then, and the frame is
        // not sent anyway because the channel is closing.
        if (!request_half_vcoord(ctx)) return;
        merge_half_areas(ctx, raw);
    } else if (ldc_enabled(ctx)) {
        map_grid_rows(ctx, raw, BAND_ALL);
    } else {
        calc_vcoord(ctx, raw, BAND_ALL);
    }

    find_input(ctx, raw);
    eis_window_t &aligned = ctx.aligned_area;
    adjust_warp_input(raw, ctx.vin_area, axis_bypass_of(ctx), aligned);

    if (set_hwarp_vgrid(aligned, ctx.hor_table) < 0) {
        // The command and the tables of the previous frame go out again.
        log_info("do_eis", "Cannot set hwarp vgrid for input height %d and output height %d.\n",
                 static_cast<int>(aligned.height), static_cast<int>(ctx.output_area.height));
        // After a close with restore and a re-open the previous command is the
        // full-view one; resent for a frame it is a per-frame command and must
        // not carry the full-view mark.
        cmd.cmd_flags = static_cast<uint8_t>(cmd.cmd_flags & ~EIS_CMD_FULL_VIEW);
        count_frame_event(ctx.frame_counters.previous_resent);
        return;
    }
    calc_warp_vector(ctx);

    int window_result = update_warp_eis(ctx, aligned, cmd);
    if (window_result != 0) {
        // Margin alarm: the window was empty or reached outside the VIN.  A
        // stationary camera shows the plain window rather than stale tables:
        // cleared here for the refused window's rows, and for the rows of the
        // window the command ends up with when the tables are written.
        if (filter_mode_of(ctx) == EIS_FILTER_STATIONARY) zero_warp_tables(ctx);
        ctx.margin_alarm_count = MARGIN_ALARM_FRAMES;
        count_frame_event(ctx.frame_counters.margin_alarm);
        lay_out_fallback_rows(ctx, aligned);
    }

    if (ctx.margin_alarm_count != 0) {
        const int restored = restore_from_margin_alarm(ctx, pw, ph, px, py);
        if (restored >= 0) window_result = restored;
    }
    write_warp_tables(ctx, aligned, window_result);
    ctx.last_input_area = aligned;
}

}  // namespace eis
