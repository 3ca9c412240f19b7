// A channel context filled by hand for unit tests of the input-window steps:
// a 1920x1080 VIN with the optical centre in the middle, output 1920x1080,
// EIS output 1728x976, the grids of that output (vertical 31 x 18 at 64,
// horizontal 31 columns at 64) and the fixed members of the warp command.
// Half-grid mode, no angle samples: the warp vectors leave the points alone,
// so only the window logic acts.  Table buffers are guarded and pre-filled.
// A stand-in for the two half-grid threads answers every request at once,
// leaving the half areas as the test set them.
#ifndef EIS_TESTS_WARP_INPUT_HAND_CONTEXT_H
#define EIS_TESTS_WARP_INPUT_HAND_CONTEXT_H

#include <atomic>
#include <memory>
#include <thread>

#include "channel/context.h"
#include "support/guarded_buffer.h"

namespace eis_test {

constexpr uint8_t TABLE_FILL = 0xA5;

struct HandContext {
    HandContext();
    ~HandContext();
    HandContext(const HandContext &) = delete;
    HandContext &operator=(const HandContext &) = delete;

    eis::eis_context_t &operator*() { return *ctx; }
    eis::eis_context_t *operator->() { return ctx.get(); }

    // Moves the optical centre; the VIN edges follow.
    void set_opt_center(float x, float y);
    void set_filter_mode(uint32_t mode);
    // Hands the worker a merged box through the two half areas.
    void set_box(float top, float bottom, float left, float right);

    std::unique_ptr<eis::eis_context_t> ctx;
    GuardedBuffer hor{EIS_WARP_TABLE_BUFFER_SIZE, TABLE_FILL};
    GuardedBuffer ver{EIS_WARP_TABLE_BUFFER_SIZE, TABLE_FILL};

private:
    std::atomic<bool> stop_responder_{false};
    std::thread responder_;
};

eis::eis_window_t window(uint32_t width, uint32_t height, float top, float bottom, float left,
                         float right);

// Size and all four edges equal (a gtest expectation per member).
void expect_window(const eis::eis_window_t &got, const eis::eis_window_t &want);

}  // namespace eis_test

#endif
