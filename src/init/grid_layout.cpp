// Layout of the two warp tables: grid spacing and point count per direction,
// the 4-bit spacing codes of the warp command, and the identity positions of
// the grid points.
#include "init/grid_layout.h"

#include <cstdio>
#include <cstring>

#include "utils_log.h"

namespace eis {

namespace {
// The warp engine reads at most 32 points per direction, so a grid never has
// more than 31 intervals; the largest spacing it supports is 512 pixels.
constexpr int32_t MAX_GRID_SPACING = 512;
// The 4-bit spacing codes of the warp command stop at 128 pixels, so the
// engine's grids cover at most 31 x 128 = 3968 pixels per side.
constexpr int32_t MAX_CODED_SPACING = 128;
constexpr int32_t MAX_CODED_LENGTH = MAX_CODED_SPACING * GRID_MAX_INTERVALS;

// Grid positions relative to the optical centre: origin, then one spacing per
// step (the product is formed as an integer, as the engine places its points).
void place_points(float origin, int32_t spacing, int32_t count, float *out) {
    for (int32_t i = 0; i < count; ++i) out[i] = origin + static_cast<float>(i * spacing);
}
}  // namespace

int get_grid_spacing(int32_t length, int32_t min_spacing, int32_t *spacing, int32_t *count) {
    int32_t max_spacing = length / GRID_MAX_INTERVALS;
    if (length % GRID_MAX_INTERVALS != 0) ++max_spacing;
    log_trace("get_grid_spacing", "max_grid_spacing %d = %d / %d\n", max_spacing, length,
              GRID_MAX_INTERVALS);

    if (max_spacing > MAX_GRID_SPACING) {
        log_error("get_grid_spacing", "grid is too large.\n");
        *count = -1;
        return -1;
    }
    int32_t s = min_spacing;
    while (s < max_spacing) s *= 2;

    // length / s rounded up; s is a power of two, so rounding up is a mask.
    const int32_t intervals = ((length + s - 1) & ~(s - 1)) / s;
    *spacing = s;
    *count = intervals + 1;
    return *count < 1 ? -1 : 0;
}

int get_spacing_code(int32_t spacing) {
    switch (spacing) {
        case 8: return 0;
        case 16: return 1;
        case 32: return 2;
        case 64: return 3;
        case 128: return 4;
        default:
            // Printed on standard output as the engine's tools expect, and
            // logged as well so the report reaches the application's log.
            std::printf("NOT supported spacing [%d]. Use 'spacing of 32 pixels'!\n", spacing);
            log_error("get_spacing_code",
                      "NOT supported spacing [%d]. Use 'spacing of 32 pixels'!\n", spacing);
            return 2;
    }
}

int config_ver_grid(const eis_window_t &output_area, eis_grid_t &ver_table) {
    if (get_grid_spacing(static_cast<int32_t>(output_area.width), 32, &ver_table.col_spacing,
                         &ver_table.cols) < 0)
        return -1;
    if (get_grid_spacing(static_cast<int32_t>(output_area.height), 16, &ver_table.row_spacing,
                         &ver_table.rows) < 0)
        return -1;
    place_points(output_area.left, ver_table.col_spacing, ver_table.cols, ver_table.col_x);
    place_points(output_area.top, ver_table.row_spacing, ver_table.rows, ver_table.row_y);
    return 0;
}

int config_hor_grid(const eis_window_t &output_area, eis_grid_t &hor_table) {
    if (get_grid_spacing(static_cast<int32_t>(output_area.width), 16, &hor_table.col_spacing,
                         &hor_table.cols) < 0)
        return -1;
    // The rows follow the input window of each frame and are laid out then.
    place_points(output_area.left, hor_table.col_spacing, hor_table.cols, hor_table.col_x);
    return 0;
}

int init_warp_table_density(uint32_t channel, eis_context_t &ctx) {
    const int ch = static_cast<int>(channel);
    if (config_ver_grid(ctx.output_area, ctx.ver_table) < 0) {
        log_error("init_warp_table_density",
                  "Channel %d: failed to config grid for ver table when output is %dx%d.\n", ch,
                  static_cast<int>(ctx.output_area.width),
                  static_cast<int>(ctx.output_area.height));
        return -1;
    }
    log_debug("init_warp_table_density", "Channel %d: Ver Table %dx%d, grid %dx%d\n", ch,
              ctx.ver_table.cols, ctx.ver_table.rows, ctx.ver_table.col_spacing,
              ctx.ver_table.row_spacing);

    if (config_hor_grid(ctx.output_area, ctx.hor_table) < 0) {
        log_error("init_warp_table_density",
                  "Channel %d: failed to config grid for hor table when main width is %d.\n", ch,
                  static_cast<int>(ctx.output_area.width));
        return -1;
    }
    log_debug("init_warp_table_density", "Channel %d: Hor Table cols %d, grid width %d\n", ch,
              ctx.hor_table.cols, ctx.hor_table.col_spacing);

    // A spacing without a code would be sent as 32 pixels, and the command
    // would then describe a grid over a fraction of the output.
    if (ctx.ver_table.col_spacing > MAX_CODED_SPACING ||
        ctx.ver_table.row_spacing > MAX_CODED_SPACING ||
        ctx.hor_table.col_spacing > MAX_CODED_SPACING) {
        log_error("init_warp_table_density",
                  "Channel %d: output %dx%d is larger than the warp grid can describe: width and "
                  "height can be at most %d.\n",
                  ch, static_cast<int>(ctx.output_area.width),
                  static_cast<int>(ctx.output_area.height), MAX_CODED_LENGTH);
        return -1;
    }

    // Fixed members of the warp command; the per-frame members (input
    // window, horizontal rows, enables) are written by the worker.  The codes
    // are asked for in this order so an unsupported-spacing report names the
    // horizontal columns first.
    eis_warp_cmd_t &cmd = ctx.warp_cmd;
    cmd.valid = 1;
    cmd.output_width = ctx.output_area.width;
    cmd.output_height = ctx.output_area.height;
    cmd.hor_cols = static_cast<uint8_t>(ctx.hor_table.cols);
    const int hor_col_code = get_spacing_code(ctx.hor_table.col_spacing);
    cmd.hor_spacing_codes = static_cast<uint8_t>((cmd.hor_spacing_codes & 0xF0u) |
                                                 (static_cast<unsigned>(hor_col_code) & 0x0Fu));
    cmd.hor_param = 0;
    const int ver_col_code = get_spacing_code(ctx.ver_table.col_spacing);
    const int ver_row_code = get_spacing_code(ctx.ver_table.row_spacing);
    cmd.ver_spacing_codes =
        static_cast<uint8_t>((static_cast<unsigned>(ver_col_code) & 0x0Fu) |
                             ((static_cast<unsigned>(ver_row_code) & 0x0Fu) << 4));
    cmd.ver_param = 0x6000;
    cmd.ver_cols = static_cast<uint8_t>(ctx.ver_table.cols);
    cmd.ver_rows = static_cast<uint8_t>(ctx.ver_table.rows);
    return 0;
}

void reset_warp_tables(eis_context_t &ctx) {
    // Every point of the full capacity is reset, not only those inside the
    // grid, so points beyond the counts sit at the zero positions of the
    // unused col_x / row_y entries.
    std::memset(ctx.hor_points, 0, sizeof ctx.hor_points);
    std::memset(ctx.ver_points, 0, sizeof ctx.ver_points);
    for (int r = 0; r < GRID_MAX_ROWS; ++r) {
        for (int c = 0; c < GRID_MAX_COLS; ++c) {
            ctx.hor_points[r][c].x = ctx.hor_table.col_x[c];
            ctx.ver_points[r][c].x = ctx.ver_table.col_x[c];
            ctx.ver_points[r][c].y = ctx.ver_table.row_y[r];
        }
    }
}

}  // namespace eis
