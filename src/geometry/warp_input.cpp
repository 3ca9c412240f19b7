// Input window of the warp engine: alignment, horizontal row layout and the
// window check against the VIN image.
#include "geometry/warp_input.h"

#include <cassert>
#include <cstring>

#include "common/numeric.h"
#include "init/grid_layout.h"
#include "utils_log.h"

namespace eis {

namespace {

// The integer steps work in 64 bits: the edges come from saturating
// conversions, and the rounding additions must not overflow at the bounds.
using i64 = int64_t;

// v rounded away from zero; a value within the float tolerance of an integer
// is that integer, so sub-tolerance noise does not grow the window by a pixel.
i64 away(float v) {
    const int32_t n = trunc_i32(v);
    if (exceeds(v, static_cast<float>(n))) return trunc_i32(static_cast<double>(v) + 1.0);
    if (is_below(v, static_cast<float>(n))) return trunc_i32(static_cast<double>(v) - 1.0);
    return n;
}

// Clearing low bits of a two's complement value rounds toward minus infinity.
constexpr i64 down_bits(i64 n, int bits) { return n & ~((i64{1} << bits) - 1); }
constexpr i64 up_bits(i64 n, int bits) { return down_bits(n + ((i64{1} << bits) - 1), bits); }

// Replaces the row-spacing code (high 4 bits) of a spacing codes byte.
uint8_t with_row_code(uint8_t codes, int row_code) {
    return static_cast<uint8_t>((codes & 0x0Fu) | ((static_cast<unsigned>(row_code) & 0x0Fu) << 4));
}

// Entries a table buffer can hold for the largest grid (32 x 32).
constexpr size_t TABLE_MAX_BYTES = static_cast<size_t>(GRID_MAX_INTERVALS + 1) *
                                   static_cast<size_t>(GRID_MAX_INTERVALS + 1) * sizeof(int16_t);

}  // namespace

eis_window_t align_warp_input(const eis_window_t &raw, const eis_window_t &vin,
                              uint32_t axis_bypass) {
    const bool pin_pitch = (axis_bypass & EIS_BYPASS_PITCH) != 0;
    const bool pin_yaw = (axis_bypass & EIS_BYPASS_YAW) != 0;

    // An axis without correction keeps the VIN edge the window reaches, so a
    // locked axis never reads beyond the image.  The top edge is rounded half
    // a row earlier than the others: the first source row is read from its
    // centre.
    const i64 top = (pin_pitch && !exceeds(raw.top, vin.top)) ? i64{trunc_i32(vin.top)}
                                                              : down_bits(away(raw.top - 0.5f), 3);
    const i64 bottom = (pin_pitch && !is_below(raw.bottom, vin.bottom))
                           ? i64{trunc_i32(vin.bottom)}
                           : up_bits(away(raw.bottom), 3);
    const i64 left = (pin_yaw && !exceeds(raw.left, vin.left)) ? i64{trunc_i32(vin.left)}
                                                               : down_bits(away(raw.left), 3);
    const i64 right = (pin_yaw && !is_below(raw.right, vin.right)) ? i64{trunc_i32(vin.right)}
                                                                   : up_bits(away(raw.right), 3);

    const i64 width = up_bits(right - left, 4);
    const i64 height = up_bits(bottom - top, 3);

    // The engine reads from a column that is a multiple of 4 and a row that is
    // a multiple of 2 counted from the VIN's corner; move the window back onto
    // that granularity without changing its size.
    const float l = static_cast<float>(left) - vin.left;
    const float t = static_cast<float>(top) - vin.top;
    const i64 lr = down_bits(away(l), 2);
    const i64 tr = down_bits(away(t), 1);
    const i64 final_left = left - trunc_i32(l - static_cast<float>(lr));
    const i64 final_top = top - trunc_i32(t - static_cast<float>(tr));

    eis_window_t aligned{};
    aligned.width = static_cast<uint32_t>(width);
    aligned.height = static_cast<uint32_t>(height);
    aligned.left = static_cast<float>(final_left);
    aligned.right = static_cast<float>(final_left + width);
    aligned.top = static_cast<float>(final_top);
    aligned.bottom = static_cast<float>(final_top + height);
    return aligned;
}

int adjust_warp_input(const eis_window_t &raw, const eis_window_t &vin, uint32_t axis_bypass,
                      eis_window_t &aligned) {
    aligned = align_warp_input(raw, vin, axis_bypass);
    log_debug("adjust_warp_input", "Final input %dx%d + leftxtop %fx%f + rightxbottom %fx%f\n",
              static_cast<int>(aligned.width), static_cast<int>(aligned.height),
              static_cast<double>(aligned.left), static_cast<double>(aligned.top),
              static_cast<double>(aligned.right), static_cast<double>(aligned.bottom));
    return 0;
}

int set_hwarp_vgrid(const eis_window_t &aligned, eis_grid_t &hor_table) {
    // A height that does not fit a signed length is no window at all; the
    // spacing rule then refuses it as a negative length.
    const int32_t height = static_cast<int32_t>(aligned.height);
    if (get_grid_spacing(height, 16, &hor_table.row_spacing, &hor_table.rows) < 0) return -1;
    if (hor_table.rows <= 0) return -1;
    assert(hor_table.rows <= GRID_MAX_INTERVALS + 1);

    // The rows span the exact input height, first on the top edge and last on
    // the bottom edge, not multiples of the spacing.
    const int32_t intervals = hor_table.rows - 1;
    if (intervals == 0) {
        hor_table.row_y[0] = aligned.top;
        return 0;
    }
    const float step = static_cast<float>(height) / static_cast<float>(intervals);
    for (int32_t i = 0; i <= intervals; ++i)
        hor_table.row_y[i] = aligned.top + static_cast<float>(i) * step;
    return 0;
}

bool announce_hor_rows(const eis_grid_t &hor_table, eis_warp_cmd_t &cmd) {
    // A failed layout leaves rows at -1; the command then keeps the last row
    // count and spacing that a buffer actually holds.
    if (hor_table.rows < 1 || hor_table.rows > GRID_MAX_INTERVALS + 1) return false;
    cmd.hor_spacing_codes =
        with_row_code(cmd.hor_spacing_codes, get_spacing_code(hor_table.row_spacing));
    cmd.hor_rows = static_cast<uint8_t>(hor_table.rows);
    return true;
}

bool window_inside_vin(const eis_window_t &area, const eis_window_t &vin, point_f32_t oc) {
    // A window reaching left of or above the image is refused like one
    // reaching beyond its right or bottom edge.  Starting it at 0 instead
    // would send tables built for the true origin with a window shifted
    // against it, and the image would jump as the motion reaches the margin.
    // Sums in 64 bits: a wrapped 32-bit sum would let a window of almost 2^32
    // pixels pass as lying inside the VIN.
    const float left = area.left + oc.x;
    const float top = area.top + oc.y;
    if (is_below(left, 0.0f) || is_below(top, 0.0f)) return false;
    return uint64_t{area.width} + trunc_u32(left) <= vin.width &&
           uint64_t{area.height} + trunc_u32(top) <= vin.height;
}

int update_warp_eis(eis_context_t &ctx, eis_window_t &area, eis_warp_cmd_t &cmd) {
    const point_f32_t &oc = ctx.opt_center;
    // Bit 0 of cmd_flags marks only the full-view command of a close; a
    // per-frame command never carries it, also after a close and re-open.
    cmd.cmd_flags = static_cast<uint8_t>(cmd.cmd_flags & ~EIS_CMD_FULL_VIEW);

    // Offsets from the VIN's corner (negative ones read as 0 in the command).
    const float left = area.left + oc.x;
    const float top = area.top + oc.y;
    uint32_t x = trunc_u32(left);
    uint32_t y = trunc_u32(top);
    cmd.input_x = x;
    cmd.input_y = y;

    if (area.width == 0 || area.height == 0) {
        log_error("update_warp_eis", "Input width and height are all zero, EIS disable!\n");
        const eis_window_t &eo = ctx.eis_output_area;
        cmd.valid = 1;
        cmd.output_width = ctx.output_area.width;
        cmd.output_height = ctx.output_area.height;
        cmd.input_width = eo.width;
        cmd.input_height = eo.height;
        cmd.input_x = static_cast<uint32_t>(up_bits(trunc_i32(eo.left + oc.x), 2));
        cmd.input_y = static_cast<uint32_t>(up_bits(trunc_i32(eo.top + oc.y), 1));
        cmd.hor_enable = 0;
        cmd.ver_enable = 0;
        cmd.hor_rows = cmd.ver_rows;
        cmd.hor_spacing_codes = with_row_code(cmd.hor_spacing_codes, cmd.ver_spacing_codes >> 4);
        // No displacement at all: every entry the largest table can hold.
        std::memset(ctx.hor_table.table_addr, 0, TABLE_MAX_BYTES);
        std::memset(ctx.ver_table.table_addr, 0, TABLE_MAX_BYTES);
        return 1;
    }

    const eis_window_t &vin = ctx.vin_area;
    if (!window_inside_vin(area, vin, oc)) {
        // The offsets as they are, so a window left of or above the image
        // shows where it starts.
        const int shown_x = is_below(left, 0.0f) ? trunc_i32(left) : static_cast<int>(x);
        const int shown_y = is_below(top, 0.0f) ? trunc_i32(top) : static_cast<int>(y);
        log_debug("update_warp_eis",
                  "Too large input size(%d, %d, %d, %d) out of VIN %dx%d, EIS disable!\n", shown_x,
                  shown_y, static_cast<int>(area.width), static_cast<int>(area.height),
                  static_cast<int>(vin.width), static_cast<int>(vin.height));
        const eis_window_t &last = ctx.last_input_area;
        const auto lw = static_cast<int32_t>(last.width);
        const auto lh = static_cast<int32_t>(last.height);
        const bool last_fits = lw > 0 && lw < static_cast<int32_t>(vin.width) && lh > 0 &&
                               lh < static_cast<int32_t>(vin.height);
        area = last_fits ? last : vin;
        x = trunc_u32(area.left + oc.x);
        y = trunc_u32(area.top + oc.y);
        cmd.input_x = x;
        cmd.input_y = y;
        cmd.valid = 1;
        cmd.hor_enable = 1;
        cmd.ver_enable = 1;
        cmd.input_width = area.width;
        cmd.input_height = area.height;
        return 2;
    }

    cmd.valid = 1;
    cmd.input_width = area.width;
    cmd.input_height = area.height;
    cmd.hor_enable = 1;
    cmd.ver_enable = 1;
    announce_hor_rows(ctx.hor_table, cmd);
    return 0;
}

}  // namespace eis
