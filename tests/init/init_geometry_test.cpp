// Camera geometry of a channel: focal length, optical centre, warp centre,
// areas and output scales.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "init/init_sequence.h"
#include "support/fake_app.h"
#include "support/log_capture.h"
#include "support/setup_builder.h"

namespace {

using eis_test::Level;
namespace logs = eis_test::log_capture;

// Kept as one constant because the count below matches the exact text, newline included.
constexpr const char *kFovMessage = "If artifacts still appear, FoV should be decreased.\n";

// 1920x1080 premain and output, EIS output 1728x972, 3000 um lens on 2 um
// cells: a focal length of 1500 pixels.
eis_setup_t geometry_setup() {
    // Channel 0 is the default; tests that check the channel number in a message override it.
    eis_setup_t s = eis_test::default_setup(0);
    // This is 0.9 of the output on both axes and leaves 96 pixels left and right and 54 above and
    // below inside premain. The scales and the accepted centre ranges in the tests follow from
    // these numbers.
    s.eis_output = {1728, 972};
    return s;
}

// Tests alter a valid set-up in one respect, run the geometry step alone through run, and read the
// results from the context or the log. The context is shared by repeated runs within a test, so
// after a refused run its fields may still hold values of an earlier one.
class InitGeometry : public ::testing::Test {
protected:
    void SetUp() override { logs::clear(); }
    int run(const eis_setup_t &s) { return eis::init_warp_param(*ctx, s); }
    std::unique_ptr<eis::eis_context_t> ctx = std::make_unique<eis::eis_context_t>();
};

TEST_F(InitGeometry, FocalLengthFieldOfViewFactorAndScales) {
    struct Case {
        float fov;
        float focal_length;
        float scale;
        bool fov_message;
    };
    // Above 180 degrees the factor is fov / 180: 200 gives 1.1111, which multiplies the focal
    // length to 1666.67 and divides the scale 0.9 to 0.81. At 120 and 180 the factor stays 1.
    const Case cases[] = {
        {120.0f, 1500.0f, 0.9f, false},
        {180.0f, 1500.0f, 0.9f, false},  // exactly 180 takes no factor
        {200.0f, 1666.6667f, 0.81f, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.fov);
        logs::clear();
        eis_setup_t s = geometry_setup();
        s.lens_fov = c.fov;
        ASSERT_EQ(run(s), 0) << logs::dump();
        EXPECT_NEAR(ctx->focal_length, c.focal_length, 1e-3);
        EXPECT_NEAR(ctx->grid_scale_x, c.scale, 1e-6);
        EXPECT_NEAR(ctx->grid_scale_y, c.scale, 1e-6);
        // The count is compared for both outcomes, so a message printed twice, or printed without
        // a factor, fails too.
        EXPECT_EQ(logs::count(Level::debug, "init_warp_param", kFovMessage),
                  c.fov_message ? 1u : 0u);
        EXPECT_FLOAT_EQ(ctx->fov_factor, c.fov_message ? 1.1111112f : 1.0f);
    }
}

TEST_F(InitGeometry, FocalLengthUsesBothPixelPitches) {
    eis_setup_t s = geometry_setup();
    // Pitch is cell size times binning: 1.5 * 2 and 3.0 * 1 both give 3 um, so 3000 um makes 1000
    // pixels on either axis. Ignoring the binning would give different pitches.
    s.vin_bin = {2, 1};
    s.vin_cell = {1.5, 3.0};  // pitch 3 um on both axes
    ASSERT_EQ(run(s), 0);
    EXPECT_FLOAT_EQ(ctx->focal_length, 1000.0f);
    // The two focal lengths are averaged, not the pitches; 3000 over the mean pitch of 2.5 would
    // give 1200 instead of 1250.
    s.vin_cell = {1.0, 3.0};  // 2 um and 3 um: (1500 + 1000) / 2
    ASSERT_EQ(run(s), 0);
    EXPECT_FLOAT_EQ(ctx->focal_length, 1250.0f);
}

TEST_F(InitGeometry, RefusesFocalLengthBelowOneMicrometre) {
    eis_setup_t s = geometry_setup();
    // A channel other than 0 shows that the number in the message comes from the set-up, as the
    // context has not been given one here.
    s.channel_id = 2;
    s.lens_focal_length = 0;
    EXPECT_EQ(run(s), -1);
    EXPECT_TRUE(logs::contains(Level::error, "init_warp_param",
                               "Channel 2: Please set lens focal length in um unit.\n"))
        << logs::dump();
}

TEST_F(InitGeometry, UnsetOpticalCentreMeansPremainCentre) {
    struct Case {
        eis_point_f32_t given;
        eis_point_f32_t expected;
    };
    // Each axis is judged separately, so setting one coordinate leaves the other at its default.
    // The second case shows that a tiny non-zero value still counts as unset, which means the
    // check uses a tolerance and not equality with 0.
    const Case cases[] = {
        {{0.0f, 0.0f}, {960.0f, 540.0f}},
        {{0.0000005f, 0.0f}, {960.0f, 540.0f}},
        {{1000.5f, 0.0f}, {1000.5f, 540.0f}},
        {{0.0f, 500.0f}, {960.0f, 500.0f}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.given.x << ", " << c.given.y);
        eis_setup_t s = geometry_setup();
        s.opt_center = c.given;
        ASSERT_EQ(run(s), 0) << logs::dump();
        EXPECT_FLOAT_EQ(ctx->opt_center.x, c.expected.x);
        EXPECT_FLOAT_EQ(ctx->opt_center.y, c.expected.y);
    }
    // The log is not cleared between cases, so this looks for the line of the last case, whose y
    // of 500 sets it apart from the earlier ones.
    EXPECT_TRUE(logs::contains(Level::debug, "init_warp_param",
                               "Channel 0: focal length 1500.000000, optical center (960.000000, "
                               "500.000000)\n"));
}

TEST_F(InitGeometry, OpticalCentreMustKeepTheEisWindowInsidePremain) {
    struct Case {
        eis_point_f32_t centre;
        bool accepted;
    };
    // The window reaches 864 and 486 pixels from its centre, so x may run from 864 to 1920 - 864 =
    // 1056 and y from 486 to 1080 - 486 = 594. The limits themselves are accepted, and half a
    // pixel beyond any of the four is refused.
    const Case cases[] = {
        {{864.0f, 486.0f}, true},  {{1056.0f, 594.0f}, true}, {{1056.5f, 540.0f}, false},
        {{863.5f, 540.0f}, false}, {{960.0f, 594.5f}, false}, {{960.0f, 485.5f}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x << ", " << c.centre.y);
        logs::clear();
        eis_setup_t s = geometry_setup();
        s.channel_id = 1;
        s.opt_center = c.centre;
        EXPECT_EQ(run(s), c.accepted ? 0 : -1);
        // The range in the text is derived from the sizes, so it is the same whichever axis is
        // wrong.
        EXPECT_EQ(logs::count(Level::error, "init_warp_param",
                              "Channel 1: The optical center is invalid, please check it again. "
                              "Reasonable range opt_center.x: [864, 1056], opt_center.y: [486, "
                              "594]\n"),
                  c.accepted ? 0u : 1u)
            << logs::dump();
    }
}

TEST_F(InitGeometry, AreasAroundTheOpticalCentre) {
    eis_setup_t s = geometry_setup();
    s.opt_center = {1000.0f, 500.0f};
    ASSERT_EQ(run(s), 0);
    // Edges are measured from the optical centre, which sits at 0: the left edge is -1000 and the
    // right one 1920 - 1000 = 920. The width stays 1920 however far the centre moves.
    const eis::eis_window_t &vin = ctx->vin_area;
    EXPECT_EQ(vin.width, 1920u);
    EXPECT_EQ(vin.height, 1080u);
    EXPECT_FLOAT_EQ(vin.top, -500.0f);
    EXPECT_FLOAT_EQ(vin.bottom, 580.0f);
    EXPECT_FLOAT_EQ(vin.left, -1000.0f);
    EXPECT_FLOAT_EQ(vin.right, 920.0f);

    // Without a region of interest both output windows are centred.
    EXPECT_FLOAT_EQ(ctx->roi_ratio.x, 0.5f);
    // A ratio of 0.5 places half of a window before the origin on each axis, so the optical centre
    // at (1000, 500) shifts the input area but not the two output windows.
    EXPECT_FLOAT_EQ(ctx->roi_ratio.y, 0.5f);
    const eis::eis_window_t &out = ctx->output_area;
    EXPECT_EQ(out.width, 1920u);
    EXPECT_EQ(out.height, 1080u);
    EXPECT_FLOAT_EQ(out.top, -540.0f);
    EXPECT_FLOAT_EQ(out.bottom, 540.0f);
    EXPECT_FLOAT_EQ(out.left, -960.0f);
    EXPECT_FLOAT_EQ(out.right, 960.0f);
    const eis::eis_window_t &eo = ctx->eis_output_area;
    EXPECT_EQ(eo.width, 1728u);
    EXPECT_EQ(eo.height, 972u);
    EXPECT_FLOAT_EQ(eo.top, -486.0f);
    EXPECT_FLOAT_EQ(eo.bottom, 486.0f);
    EXPECT_FLOAT_EQ(eo.left, -864.0f);
    EXPECT_FLOAT_EQ(eo.right, 864.0f);
}

TEST_F(InitGeometry, RegionOfInterestMovesTheWarpCentre) {
    eis_setup_t s = geometry_setup();
    s.roi_control = EIS_ROI_ENABLE;
    s.roi_center = {900, 500};
    ASSERT_EQ(run(s), 0) << logs::dump();
    // The ratio is the share of the EIS window that lies left of or above the optical centre. With
    // the centre at x 960 and the window starting at 900 - 864 = 36, that is 924 / 1728 = 0.5347;
    // for y it is (540 - 14) / 972 = 0.5412.
    EXPECT_NEAR(ctx->roi_ratio.x, 0.5347222f, 1e-6);
    EXPECT_NEAR(ctx->roi_ratio.y, 0.5411523f, 1e-6);
    // In premain pixels the EIS output window is centred on the region of
    // interest: x 36 to 1764, y 14 to 986.
    const float cx = ctx->opt_center.x;
    // Window edges are relative to the optical centre, so adding it converts them to premain
    // pixels.
    const float cy = ctx->opt_center.y;
    EXPECT_NEAR(ctx->eis_output_area.left + cx, 36.0f, 1e-3);
    EXPECT_NEAR(ctx->eis_output_area.right + cx, 1764.0f, 1e-3);
    EXPECT_NEAR(ctx->eis_output_area.top + cy, 14.0f, 1e-3);
    EXPECT_NEAR(ctx->eis_output_area.bottom + cy, 986.0f, 1e-3);
    // The output area follows the same ratio.
    EXPECT_NEAR(ctx->output_area.left, -1920.0f * 0.5347222f, 1e-3);
}

TEST_F(InitGeometry, RegionOfInterestMustKeepTheEisWindowInsidePremain) {
    struct Case {
        eis_point_i16_t centre;
        bool accepted;
    };
    // The limits match those of the optical centre, but these coordinates are integers, so the
    // nearest refused values lie a whole pixel outside.
    const Case cases[] = {
        {{864, 486}, true},   {{1056, 594}, true}, {{863, 540}, false},
        {{1057, 540}, false}, {{960, 485}, false}, {{960, 595}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.centre.x << ", " << c.centre.y);
        logs::clear();
        eis_setup_t s = geometry_setup();
        s.channel_id = 3;
        s.roi_control = EIS_ROI_ENABLE;
        s.roi_center = c.centre;
        EXPECT_EQ(run(s), c.accepted ? 0 : -1);
        EXPECT_EQ(logs::count(Level::error, "init_warp_param",
                              "Channel 3: The roi center invalid. Reasonable range roi_center.x: "
                              "[864, 1056], roi_center.y: [486, 594]\n"),
                  c.accepted ? 0u : 1u)
            << logs::dump();
    }
}

// Through the public set-up: an EIS output larger than premain gets its own
// message before the optical-centre check could print an inverted range, and
// an optical centre that is not a number is refused like one outside its
// range.  Both fail the initialisation (-2).
TEST(InitGeometrySetup, EisOutputLargerThanPremainAndCentreNotANumber) {
    struct Case {
        const char *what;
        eis_size_t premain;
        eis_size_t eis_output;
        float centre_x;
        const char *message;  // nullptr: accepted
    };
    // The first two cases exceed premain on one axis only. With 1080 lines in 1072, the centre
    // range would run from 540 down to 532, hence the separate size message. At equal sizes the
    // range shrinks to the single point (864, 488), which the default centre meets exactly.
    // Comparisons with a NaN are false, so that case must neither count as unset nor slip past the
    // limits.
    const Case cases[] = {
        {"one line more than premain",
         {1920, 1072},
         {1728, 1080},
         0.0f,
         "Channel 0: eis_output 1728x1080 is larger than premain 1920x1072.\n"},
        {"wider than premain",
         {1600, 1080},
         {1728, 976},
         0.0f,
         "Channel 0: eis_output 1728x976 is larger than premain 1600x1080.\n"},
        {"equal to premain", {1728, 976}, {1728, 976}, 0.0f, nullptr},
        {"centre not a number",
         {1920, 1080},
         {1728, 976},
         std::nanf(""),
         "Channel 0: The optical center is invalid, please check it again. Reasonable range "
         "opt_center.x: [864, 1056], opt_center.y: [488, 592]\n"},
    };
    eis_test::FakeApp app(0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a copy of the app's set-up, so a changed size or a NaN does not
        // carry over to the next one.
        eis_setup_t s = app.setup();
        s.premain = c.premain;
        s.eis_output = c.eis_output;
        s.opt_center.x = c.centre_x;
        logs::clear();
        const int result = eis_setup_mc(0, &s);
        if (c.message == nullptr) {
            EXPECT_EQ(result, EIS_OK) << logs::dump();
            // An accepted set-up must log no error from any function, which is stricter than the
            // success code alone.
            EXPECT_TRUE(logs::find(Level::error).empty()) << logs::dump();
        } else {
            EXPECT_EQ(result, EIS_ERR_STATE);
            // Exactly one error shows that the size refusal ends the step before the centre check
            // can add its own message.
            EXPECT_EQ(logs::find(Level::error).size(), 1u) << logs::dump();
            EXPECT_TRUE(logs::contains(Level::error, "init_warp_param", c.message)) << logs::dump();
        }
    }
}

}  // namespace
