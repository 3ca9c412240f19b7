// A channel context filled by hand for unit tests of the per-frame steps,
// without setup: a VIN of vin_height lines, a 100 ms frame of 100 samples
// (one sample per millisecond, so times and indexes coincide), no offsets.
// frame_angles and prev_frame_angles carry recognisable values so a window
// shows which batch and index each of its entries came from.
#ifndef EIS_TESTS_WORKER_WORKER_CONTEXT_H
#define EIS_TESTS_WORKER_WORKER_CONTEXT_H

#include <cstring>
#include <memory>

#include "channel/context.h"

namespace eis_test {

// Label of entry i of the current batch (positive) or the previous one
// (negative); yaw carries the label, pitch and rotate follow it.
inline double cur_label(int i) { return 1000.0 + i; }
inline double prev_label(int i) { return -(1000.0 + i); }

struct WorkerContext {
    WorkerContext() : ctx(std::make_unique<eis::eis_context_t>()) {
        std::memset(ctx.get(), 0, sizeof *ctx);
        ctx->channel_id = 0;
        ctx->vin_height = 80;
        ctx->frame_time_in_ms = 100.0;
        ctx->line_time_in_ms = 1.0;
        ctx->vblank_in_ms = 10.0;
        ctx->shutter_in_ms = 5.0;
        ctx->sample_count = 100;
        ctx->prev_sample_count = 100;
        for (int i = 0; i < EIS_MAX_GYRO_SAMPLES; ++i) {
            set_triple(ctx->frame_angles[i], cur_label(i));
            set_triple(ctx->prev_frame_angles[i], prev_label(i));
        }
        ctx->gyro_rad_scale = 100.0f;
    }

    static void set_triple(double (&t)[3], double label) {
        t[0] = label;
        t[1] = label + 0.25;
        t[2] = label + 0.5;
    }

    void set_state_bits(uint32_t filter_mode, uint32_t calc_mode, uint32_t bypass) {
        ctx->state_flags = (filter_mode << eis::STATE_FILTER_MODE_SHIFT) |
                           (calc_mode << eis::STATE_WARP_CALC_MODE_SHIFT) |
                           (bypass << eis::STATE_AXIS_BYPASS_SHIFT);
    }

    eis::eis_context_t &operator*() { return *ctx; }
    eis::eis_context_t *operator->() { return ctx.get(); }

    std::unique_ptr<eis::eis_context_t> ctx;
};

}  // namespace eis_test

#endif
