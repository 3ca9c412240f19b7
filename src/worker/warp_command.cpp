// The warp command of a frame: conversion of the grid results into the warp
// engine's 16-bit tables, and the hand-over to the application.
#include "worker/warp_command.h"

#include <cassert>
#include <cstring>

#include "common/numeric.h"
#include "utils_log.h"

namespace eis {

namespace {

// Largest grid a valid layout produces; never write more than that into an
// application buffer.
constexpr int32_t TABLE_MAX_SIDE = GRID_MAX_INTERVALS + 1;

// The engine takes displacements in 1/16 pixel, toward zero.  A displacement
// beyond the 16-bit range (2048 pixels, reached at the corners of wide lenses
// with large images) stops at the bound like every other conversion of the
// frame path: its low 16 bits would point the corner to the opposite side.
int16_t to_table_entry(float value) {
    return saturate_trunc<int16_t>(static_cast<double>(value * 16.0f));
}

// Rows and columns of a grid that may be written, 0 when either is not
// positive.
void grid_extent(const eis_grid_t &grid, int32_t &rows, int32_t &cols) {
    rows = grid.rows;
    cols = grid.cols;
    if (rows <= 0 || cols <= 0) {
        rows = cols = 0;
        return;
    }
    assert(rows <= TABLE_MAX_SIDE && cols <= TABLE_MAX_SIDE);
    if (rows > TABLE_MAX_SIDE) rows = TABLE_MAX_SIDE;
    if (cols > TABLE_MAX_SIDE) cols = TABLE_MAX_SIDE;
}

}  // namespace

void fill_warp_tables(eis_context_t &ctx, const eis_window_t &aligned) {
    const float out_w = static_cast<float>(ctx.output_area.width);
    const float out_h = static_cast<float>(ctx.output_area.height);
    const float in_w = static_cast<float>(aligned.width);
    const float in_h = static_cast<float>(aligned.height);
    int32_t rows;
    int32_t cols;

    // Horizontal: source column minus the column a plain scaling of the
    // input window onto the output would give, in input pixels.
    const float base_x = -(in_w * ctx.roi_ratio.x) - aligned.left;
    grid_extent(ctx.hor_table, rows, cols);
    int16_t *hor = ctx.hor_table.table_addr;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            const hor_point_t &p = ctx.hor_points[r][c];
            const float value = (base_x + p.src_x) - (in_w * p.x) / out_w;
            hor[r * cols + c] = to_table_entry(value);
        }
    }

    // Vertical: the same difference of rows, in output pixels.
    const float base_y = -(in_h * ctx.roi_ratio.y) - aligned.top;
    grid_extent(ctx.ver_table, rows, cols);
    int16_t *ver = ctx.ver_table.table_addr;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < cols; ++c) {
            const ver_point_t &p = ctx.ver_points[r][c];
            const float value = ((base_y + p.src_y) * out_h) / in_h - p.y;
            ver[r * cols + c] = to_table_entry(value);
        }
    }
}

void zero_warp_tables(eis_context_t &ctx) {
    int32_t rows;
    int32_t cols;
    grid_extent(ctx.hor_table, rows, cols);
    if (rows > 0) std::memset(ctx.hor_table.table_addr, 0, sizeof(int16_t) * rows * cols);
    grid_extent(ctx.ver_table, rows, cols);
    if (rows > 0) std::memset(ctx.ver_table.table_addr, 0, sizeof(int16_t) * rows * cols);
}

void send_eis_warp_cmd(eis_context_t &ctx) {
    if (ctx.warp_cmd.input_width == 0 || ctx.warp_cmd.input_height == 0) {
        log_debug("send_eis_warp_cmd", "Input invalid.\n");
        count_drop(ctx, DROP_EMPTY_INPUT);
        return;
    }
    if (ctx.sync_info.frame_pts == 0) {
        log_debug("send_eis_warp_cmd", "Frame hw pts is zero. Bypass the EIS correction.\n");
        count_drop(ctx, DROP_NO_PTS);
        return;
    }
    ctx.sync_info.channel = static_cast<uint8_t>(ctx.channel_id);
    if (void *pdata = user_pdata(ctx)) ctx.sync_info.pdata = pdata;
    count_frame_event(ctx.frame_counters.sent);
    ctx.func_apply_frame_sync(&ctx.warp_cmd, &ctx.sync_info);
}

}  // namespace eis
