// The state word and the hand-shake word as the life-cycle operations leave
// them: what the worker and the half-grid threads will see.
#include <gtest/gtest.h>

#include "channel/context.h"
#include "eis.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace {

using eis_test::FakeApp;

uint32_t state_of(uint32_t channel) {
    return eis::shared_load(eis::channel_context(channel)->state_flags);
}
bool enabled(uint32_t channel) { return (state_of(channel) & eis::STATE_ENABLED) != 0; }

TEST(ChannelStateBits, EnableTakesBitZeroOnly) {
    FakeApp app(0);
    ASSERT_EQ(app.do_setup(), EIS_OK) << eis_test::log_capture::dump();
    EXPECT_EQ(state_of(0) & (eis::STATE_RUNNING | eis::STATE_SET_UP | eis::STATE_ENABLED),
              eis::STATE_SET_UP);
    struct Step {
        uint32_t value;
        bool expected;
    };
    for (const Step step :
         {Step{1, true}, Step{2, false}, Step{3, true}, Step{0xFFFFFFFE, false}}) {
        SCOPED_TRACE(step.value);
        EXPECT_EQ(eis_enable(step.value), EIS_OK);
        EXPECT_EQ(enabled(0), step.expected);
    }
}

TEST(ChannelStateBits, CloseOfARunningChannelClearsEnabled) {
    FakeApp app(1);
    ASSERT_EQ(app.do_setup(), EIS_OK);

    // Close of a channel that is only set up leaves enabled alone.
    ASSERT_EQ(app.enable(1), EIS_OK);
    ASSERT_EQ(app.close(), EIS_OK);
    EXPECT_TRUE(enabled(1));

    ASSERT_EQ(app.open(), EIS_OK);
    EXPECT_NE(state_of(1) & eis::STATE_RUNNING, 0u);
    EXPECT_NE(eis::channel_context(1)->worker_thread, pthread_t{});
    ASSERT_EQ(app.close(), EIS_OK);
    EXPECT_EQ(state_of(1) & (eis::STATE_RUNNING | eis::STATE_ENABLED), 0u);
    EXPECT_EQ(eis::channel_context(1)->worker_thread, pthread_t{});

    // A new setup starts disabled.
    ASSERT_EQ(app.enable(1), EIS_OK);
    ASSERT_EQ(app.do_setup(), EIS_OK);
    EXPECT_FALSE(enabled(1));
}

// Closing in half-grid mode releases both half-grid threads in one update.
TEST(ChannelStateBits, CloseReleasesTheHalfGridThreads) {
    FakeApp app(2);
    app.setup().warp_calc_mode = EIS_WARP_CALC_HALF_GRID_THREADS;
    ASSERT_EQ(app.do_setup(), EIS_OK);
    ASSERT_EQ(app.open(), EIS_OK);
    ASSERT_EQ(app.close(), EIS_OK);
    const uint32_t flags = eis::shared_load(eis::channel_context(2)->vcoord_flags);
    EXPECT_EQ(flags & (eis::VCOORD_TOP_HALF_REQ | eis::VCOORD_BOT_HALF_REQ), 0u);
    EXPECT_EQ(flags & (eis::VCOORD_TOP_HALF_ENDED | eis::VCOORD_BOT_HALF_ENDED),
              eis::VCOORD_TOP_HALF_ENDED | eis::VCOORD_BOT_HALF_ENDED);
}

}  // namespace

namespace {

// When the grids cannot be laid out again after the full-view command, close
// reports it, the command has still gone out, and the channel stays set up.
// An output too wide for any grid is forced into the context to get there.
TEST(ChannelStateBits, FailedGridRelayoutAtRestore) {
    FakeApp app(3);
    app.setup().flags |= EIS_FLAG_RESTORE_VIN_FOV_AT_CLOSE;
    ASSERT_EQ(app.do_setup(), EIS_OK);
    eis::channel_context(3)->output_area.width = 20000;
    eis_test::log_capture::clear();
    EXPECT_EQ(app.close(), EIS_ERR_STATE);
    EXPECT_EQ(app.sync_count(), 1u);
    EXPECT_TRUE(eis_test::log_capture::contains(eis_test::Level::error,
                                                "do_restore_vin_fov_at_close",
                                                "Fail to Re-init EIS warp table density.\n"))
        << eis_test::log_capture::dump();
    EXPECT_NE(state_of(3) & eis::STATE_SET_UP, 0u);
    eis::channel_context(3)->output_area.width = 1920;
    EXPECT_EQ(app.close(), EIS_OK);  // lays the grids out again
}

}  // namespace
