/*
 * Builds a channel context by direct assignment, then starts a thread that keeps clearing the
 * half-grid request bits in vcoord_flags. Code waiting for those bits to clear continues with
 * whatever set_box stored in the two half areas. The setters take no lock, so call them between
 * steps, not while tested code runs on another thread.
 */
#include "hand_context.h"

#include <gtest/gtest.h>

#include <chrono>

namespace eis_test {

using eis::eis_window_t;

eis_window_t window(uint32_t width, uint32_t height, float top, float bottom, float left,
                    float right) {
    eis_window_t w{};
    w.width = width;
    w.height = height;
    w.top = top;
    w.bottom = bottom;
    w.left = left;
    w.right = right;
    return w;
}

HandContext::HandContext() : ctx(std::make_unique<eis::eis_context_t>()) {
    eis::eis_context_t &c = *ctx;
    set_opt_center(960.0f, 540.0f);
    c.output_area = window(1920, 1080, -540, 540, -960, 960);
    c.eis_output_area = window(1728, 976, -488, 488, -864, 864);
    // 1728 / 1920 is 0.9, but 976 / 1080 is about 0.9037, hence the ratio.
    c.grid_scale_x = 0.9f;
    c.grid_scale_y = 976.0f / 1080.0f;

    c.ver_table.col_spacing = 64;
    c.ver_table.row_spacing = 64;
    c.ver_table.cols = 31;
    c.ver_table.rows = 18;
    c.ver_table.table_addr = ver.as_i16();
    c.hor_table.col_spacing = 64;
    c.hor_table.cols = 31;
    c.hor_table.table_addr = hor.as_i16();
    for (int i = 0; i < 31; ++i) {
        c.ver_table.col_x[i] = -960.0f + 64.0f * static_cast<float>(i);
        c.hor_table.col_x[i] = c.ver_table.col_x[i];
    }
    // 17 steps of 64 put the last row at 548, 8 past the bottom edge at 540.
    for (int i = 0; i < 18; ++i) c.ver_table.row_y[i] = -540.0f + 64.0f * static_cast<float>(i);

    eis_warp_cmd_t &cmd = c.warp_cmd;
    cmd.valid = 1;
    cmd.output_width = 1920;
    cmd.output_height = 1080;
    cmd.hor_cols = 31;
    // A spacing is 8 << code, so 3 means 64; the vertical byte holds rows in its high nibble,
    // columns in its low.
    cmd.hor_spacing_codes = 0x03;
    cmd.ver_cols = 31;
    cmd.ver_rows = 18;
    cmd.ver_spacing_codes = 0x33;
    cmd.ver_param = 0x6000;

    c.state_flags = eis::STATE_SET_UP | eis::STATE_RUNNING | eis::STATE_ENABLED;

    // Both halves are "computed" the moment they are requested.
    responder_ = std::thread([this] {
        constexpr uint32_t both = eis::VCOORD_TOP_HALF_REQ | eis::VCOORD_BOT_HALF_REQ;
        while (!stop_responder_.load()) {
            // The atomic AND drops only the two request bits, so other flags set meanwhile
            // survive.
            if (eis::shared_load(ctx->vcoord_flags, std::memory_order_acquire) & both)
                eis::shared_fetch_and(ctx->vcoord_flags, ~both, std::memory_order_release);
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
}

HandContext::~HandContext() {
    // The thread dereferences ctx, so it must be joined before the members are destroyed.
    stop_responder_.store(true);
    responder_.join();
}

void HandContext::set_opt_center(float x, float y) {
    eis::eis_context_t &c = *ctx;
    c.opt_center = {x, y};
    // Edges are relative to the optical centre: x = 1000 gives left -1000 and right 920.
    c.vin_area = window(1920, 1080, -y, 1080.0f - y, -x, 1920.0f - x);
}

void HandContext::set_filter_mode(uint32_t mode) {
    ctx->state_flags =
        (ctx->state_flags & ~eis::STATE_FILTER_MODE_MASK) | (mode << eis::STATE_FILTER_MODE_SHIFT);
}

// The halves meet at row 0, so top should be negative and bottom positive.
void HandContext::set_box(float top, float bottom, float left, float right) {
    ctx->top_half_area = window(0, 0, top, 0.0f, left, right);
    ctx->bot_half_area = window(0, 0, 0.0f, bottom, left, right);
}

void expect_window(const eis::eis_window_t &got, const eis::eis_window_t &want) {
    EXPECT_EQ(got.width, want.width);
    EXPECT_EQ(got.height, want.height);
    EXPECT_FLOAT_EQ(got.top, want.top);
    EXPECT_FLOAT_EQ(got.bottom, want.bottom);
    EXPECT_FLOAT_EQ(got.left, want.left);
    EXPECT_FLOAT_EQ(got.right, want.right);
}

}  // namespace eis_test
