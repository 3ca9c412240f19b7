// Lens look-up tables: the build in the application's LUT memory and the
// look-ups in both directions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "common/numeric.h"
#include "init/lens_lut.h"
#include "support/fake_app.h"
#include "support/guarded_buffer.h"
#include "support/log_capture.h"
#include "support/setup_builder.h"

namespace {

using eis_test::GuardedBuffer;
using eis_test::Level;
namespace logs = eis_test::log_capture;

double deg(double d) { return d * eis::PI_F_AS_DOUBLE / 180.0; }

// R[i] = 10 i pixels, one entry per degree up to 60 degrees.
std::vector<float> linear_radius(size_t n = 61) {
    std::vector<float> r(n);
    for (size_t i = 0; i < n; ++i) r[i] = 10.0f * static_cast<float>(i);
    return r;
}

class LensLut : public ::testing::Test {
protected:
    void SetUp() override { logs::clear(); }

    // Builds from `radius` with `total` given in the setup, in a guarded LUT
    // memory of `mem_doubles` doubles (a write past it faults at once).
    int build(const std::vector<float> &radius, uint16_t total, size_t mem_doubles,
              float lens_fov = 120.0f) {
        mem = std::make_unique<GuardedBuffer>(mem_doubles * sizeof(double));
        setup = eis_test::default_setup(0);
        setup.lut_mode = EIS_LUT_MODE_ON;
        setup.lens_fov = lens_fov;
        setup.lut_radius.table = const_cast<float *>(radius.data());
        setup.lut_radius.total = total;
        setup.lut_mem_addr = mem->data();
        setup.lut_mem_size = static_cast<int32_t>(mem->size());
        return eis::init_lens_lut(*ctx, setup);
    }
    const eis::lens_lut_t &lut() const { return ctx->lens_lut; }
    // Raw bytes of LUT memory double i, to tell written from untouched.
    bool untouched(size_t i) const {
        uint8_t fill[sizeof(double)];
        std::memset(fill, 0xA5, sizeof fill);
        return std::memcmp(static_cast<const uint8_t *>(mem->data()) + i * sizeof(double), fill,
                           sizeof fill) == 0;
    }

    std::unique_ptr<eis::eis_context_t> ctx = std::make_unique<eis::eis_context_t>();
    std::unique_ptr<GuardedBuffer> mem;
    eis_setup_t setup{};
};

TEST_F(LensLut, BuildsBothTablesFromALinearRadiusTable) {
    const auto radius = linear_radius();
    ASSERT_EQ(build(radius, 61, 61 + 601), 0) << logs::dump();
    EXPECT_EQ(lut().lut_mode, 1u);
    EXPECT_EQ(lut().lut_radius.table, radius.data());
    EXPECT_EQ(lut().lut_radius.total, 61);
    EXPECT_EQ(lut().lut_angle.total, 601);
    EXPECT_FLOAT_EQ(lut().lut_step, 1.0f);
    EXPECT_EQ(static_cast<void *>(lut().lut_radius_angle), mem->data());
    EXPECT_EQ(lut().lut_angle.table, lut().lut_radius_angle + 61);
    EXPECT_EQ(logs::texts_of("init_lens_lut"),
              std::vector<std::string>{
                  "Channel 0: lut_radius.total = 61, lut_angle.total = 601, lut_step: 1.000000\n"});

    for (int i = 0; i < 61; ++i) EXPECT_NEAR(lut().lut_radius_angle[i], deg(i), 1e-12) << i;
    // Every pixel adds the same single-precision increment, 0.0017453292.
    const double per_pixel = static_cast<double>(0.017453292f / 10.0f);
    for (int r = 0; r <= 600; ++r) EXPECT_NEAR(lut().lut_angle.table[r], r * per_pixel, 1e-12) << r;
}

TEST_F(LensLut, CountFromTheFieldOfViewWhenNotGiven) {
    const auto radius = linear_radius();
    for (uint16_t given : {0, 1}) {
        SCOPED_TRACE(given);
        ASSERT_EQ(build(radius, given, 61 + 601), 0) << logs::dump();
        EXPECT_EQ(lut().lut_radius.total, 61);
        EXPECT_FLOAT_EQ(lut().lut_step, 1.0f);
        EXPECT_EQ(lut().lut_angle.total, 601);
    }
    // A given count spans half the field of view: 120 / 2 over 30 steps.
    ASSERT_EQ(build(radius, 31, 31 + 301), 0);
    EXPECT_FLOAT_EQ(lut().lut_step, 2.0f);
    EXPECT_EQ(lut().lut_angle.total, 301);
}

TEST_F(LensLut, LastRadiusGivesTheInverseCount) {
    auto radius = linear_radius();
    radius[60] = 600.4f;
    ASSERT_EQ(build(radius, 61, 61 + 601), 0);
    EXPECT_EQ(lut().lut_angle.total, 601);
    radius[60] = 600.0f;
    ASSERT_EQ(build(radius, 61, 61 + 601), 0);
    EXPECT_EQ(lut().lut_angle.total, 601);
}

TEST_F(LensLut, RadiusOfAngle) {
    const auto radius = linear_radius();
    ASSERT_EQ(build(radius, 61, 61 + 601), 0);
    const struct {
        double degrees;
        float radius;
    } cases[] = {{0.5, 5.0f},    {10.0, 100.0f}, {59.5, 595.0f},
                 {70.0, 610.0f}, {-0.5, -5.0f},  {-70.0, -610.0f}};
    for (const auto &c : cases)
        EXPECT_NEAR(eis::lut_radius_of_angle(&lut(), deg(c.degrees)), c.radius, 1e-3) << c.degrees;
    const float at_zero = eis::lut_radius_of_angle(&lut(), 0.0);
    EXPECT_EQ(at_zero, 0.0f);
    EXPECT_TRUE(std::signbit(at_zero));  // -R[0]
}

TEST_F(LensLut, NonMonotonicTableStopsTheBuild) {
    auto radius = linear_radius();
    radius[5] = radius[4];
    ASSERT_EQ(build(radius, 61, 61 + 601), 0);
    EXPECT_TRUE(logs::contains(Level::error, "init_lens_lut",
                               "Channel 0: Radius look up table No.5 [40.000000] cannot be less "
                               "than No.4 [40.000000].  The relationship between degree and radius "
                               "must be monotonic increasing.\n"))
        << logs::dump();
    for (size_t i = 0; i < 5; ++i) EXPECT_FALSE(untouched(i)) << i;
    for (size_t i = 5; i < 61; ++i) EXPECT_TRUE(untouched(i)) << i;
    for (size_t r = 0; r <= 40; ++r) EXPECT_FALSE(untouched(61 + r)) << r;
    for (size_t r = 41; r <= 600; ++r) EXPECT_TRUE(untouched(61 + r)) << r;
    // The counts cover what was written, and nothing else is read.
    EXPECT_EQ(lut().lut_radius.total, 5);
    EXPECT_EQ(lut().lut_angle.total, 41);
    EXPECT_FLOAT_EQ(eis::lut_radius_of_angle(&lut(), deg(10.0)), 40.0f + 6.0f);  // 1 px per step
}

// A last radius just below a whole number still lies "at" it within the
// tolerance; the build must not fill the entry one past lut_angle.total.
TEST_F(LensLut, InverseTableNeverPassesItsCount) {
    const std::vector<float> radius = {0.0f, 1.9999999f};
    ASSERT_EQ(build(radius, 2, 2 + 2), 0) << logs::dump();
    EXPECT_EQ(lut().lut_angle.total, 2);
    EXPECT_GT(lut().lut_angle.table[1], 0.0);
}

TEST_F(LensLut, RefusesLutMemoryTooSmall) {
    const auto radius = linear_radius();
    ASSERT_EQ(build(radius, 61, 61 + 601 - 1), -1);
    EXPECT_TRUE(logs::contains(Level::error, "init_lens_lut",
                               "Channel 0: LUT memory of 5288 bytes is too small: lut_radius.total "
                               "61 and lut_angle.total 601 need 5296 bytes.\n"))
        << logs::dump();
    for (size_t i = 0; i < 61 + 600; ++i) ASSERT_TRUE(untouched(i)) << i;
}

TEST_F(LensLut, RefusesTablesThatCannotBeIndexed) {
    // No entry at all: a negative field of view without a given count.
    const auto radius = linear_radius();
    EXPECT_EQ(build(radius, 0, 700, -10.0f), -1);
    EXPECT_TRUE(logs::contains(Level::error, "init_lens_lut",
                               "Channel 0: The radius look up table has no entry (lut_radius.total "
                               "0, lens_fov -10.000000).\n"))
        << logs::dump();

    // A last radius whose inverse count wraps the 16-bit total to 0.
    logs::clear();
    const std::vector<float> huge = {0.0f, 65535.5f};
    EXPECT_EQ(build(huge, 2, 16), -1);
    EXPECT_TRUE(
        logs::contains(Level::error, "init_lens_lut",
                       "Channel 0: The last radius 65535.500000 of the radius look up table "
                       "is too large: lut_angle.total wraps to 0.\n"))
        << logs::dump();
    EXPECT_TRUE(untouched(0));
}

TEST_F(LensLut, LookupStaysInsideTheTables) {
    const std::vector<float> radius = {0.0f, 10.0f};
    ASSERT_EQ(build(radius, 2, 2 + 11, 2.0f), 0);
    const double inf = std::numeric_limits<double>::infinity();
    // Angles far beyond the table extrapolate from the last entry, whatever
    // their size; a NaN angle stays NaN.
    const double beyond[] = {inf, 1e300, 1e6};
    for (double a : beyond) {
        const float r = eis::lut_radius_of_angle(&lut(), a);
        EXPECT_TRUE(std::isfinite(r)) << a;
        EXPECT_GT(r, 10.0f) << a;
        EXPECT_LT(eis::lut_radius_of_angle(&lut(), -a), -10.0f) << a;
    }
    EXPECT_TRUE(std::isnan(eis::lut_radius_of_angle(&lut(), std::nan(""))));
    // A record without tables (LUT mode off) gives 0 instead of reading.
    eis::lens_lut_t empty{};
    EXPECT_EQ(eis::lut_radius_of_angle(&empty, deg(10.0)), 0.0f);
}

// Turns the look-up mode on with the whole radius table and LUT memory.
void use_lens_tables(eis_setup_t &s, std::vector<float> &radius, std::vector<double> &mem) {
    s.lut_mode = EIS_LUT_MODE_ON;
    s.lut_radius.table = radius.data();
    s.lut_radius.total = static_cast<uint16_t>(radius.size());
    s.lut_mem_addr = mem.data();
    s.lut_mem_size = static_cast<int32_t>(mem.size() * sizeof(double));
}

// A radius table that stops increasing part way is kept as far as it was
// built: the same frames on two set-ups whose LUT memory held different bytes
// before give the same commands and tables.
TEST(LensLutSetup, TableCutShortReadsOnlyWhatWasBuilt) {
    // About an equidistant lens of 1500 px, 25 px per degree, with entry 20
    // repeating entry 19: the image corners (about 36 degrees) lie past it.
    std::vector<float> radius(61);
    for (size_t i = 0; i < radius.size(); ++i) radius[i] = 25.0f * static_cast<float>(i);
    radius[20] = radius[19];
    std::vector<double> mem(61 + 1501);

    eis_test::FakeApp app(3);
    eis_setup_t &s = app.setup();
    use_lens_tables(s, radius, mem);

    std::vector<eis_test::RecordedSync> runs[2];
    for (int run = 0; run < 2; ++run) {
        // Plausible angles in both tables (radius entries, then whole
        // radii), 5 % apart between the runs: a read of an entry the build
        // never wrote gives a finite result that differs.
        const double scale = 1.0 + 0.05 * run;
        for (size_t j = 0; j < mem.size(); ++j)
            mem[j] = scale *
                     (j < 61 ? deg(static_cast<double>(j)) : static_cast<double>(j - 61) / 1432.0);
        logs::clear();
        runs[run] = app.run_frames(eis_test::panning_frames(4, 900));
        ASSERT_EQ(runs[run].size(), 4u) << logs::dump();
        EXPECT_TRUE(logs::contains(Level::error, "init_lens_lut",
                                   "Channel 3: Radius look up table No.20 [475.000000] cannot be "
                                   "less than No.19 [475.000000].  The relationship between degree "
                                   "and radius must be monotonic increasing.\n"))
            << logs::dump();
    }
    EXPECT_EQ(eis_test::first_difference(runs[0], runs[1]), "");
}

// A radius table spread over a field of view of 0 or less has no step to
// divide the field angles by: the set-up fails (-2) naming lens_fov.
TEST(LensLutSetup, RefusesAFieldOfViewWithoutAStep) {
    std::vector<float> radius = linear_radius();
    std::vector<double> mem(61 + 601);
    eis_test::FakeApp app(3);
    eis_setup_t &s = app.setup();
    use_lens_tables(s, radius, mem);
    const struct {
        float fov;
        const char *message;
    } cases[] = {
        {0.0f,
         "Channel 3: lens_fov 0.000000 gives a radius look up table step of 0.000000 "
         "degrees; it must be above 0.\n"},
        {-120.0f,
         "Channel 3: lens_fov -120.000000 gives a radius look up table step of "
         "-1.000000 degrees; it must be above 0.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.fov);
        s.lens_fov = c.fov;
        logs::clear();
        EXPECT_EQ(app.do_setup(), EIS_ERR_STATE);
        EXPECT_EQ(logs::texts_of("init_lens_lut").back(), c.message) << logs::dump();
    }
    s.lens_fov = 120.0f;
    EXPECT_EQ(app.do_setup(), EIS_OK) << logs::dump();
}

// The warp may read premain out to its farthest corner from the optical
// centre; a radius table whose last radius (of the part in use) stops short
// of that corner is reported with both radii, and set-up still succeeds.
// premain 1920x1080: centred, the corners lie 1101.45 px away (960, 540);
// with the centre at (1000, 500) the farthest lies 1156.03 px away
// (1000, 580).
TEST(LensLutSetup, WarnsWhenTheTableStopsShortOfTheFarthestCorner) {
    const struct {
        const char *name;
        float px_per_degree;
        eis_point_f32_t centre;
        int flat_entry;       // entry that repeats the one before, or 0
        const char *message;  // nullptr: no warning
    } cases[] = {
        {"covers the corners", 20.0f, {0.0f, 0.0f}, 0, nullptr},
        {"short of the corners",
         10.0f,
         {0.0f, 0.0f},
         0,
         "Channel 3: The radius look up table ends at 600.000000 pixels, short of the "
         "1101.453613 pixels from the optical center to the farthest corner of premain; the "
         "picture folds beyond it.\n"},
        {"off-centre: covers the near corners only",
         19.0f,
         {1000.0f, 500.0f},
         0,
         "Channel 3: The radius look up table ends at 1140.000000 pixels, short of the "
         "1156.027710 pixels from the optical center to the farthest corner of premain; the "
         "picture folds beyond it.\n"},
        {"cut short where it stops increasing",
         20.0f,
         {0.0f, 0.0f},
         20,
         "Channel 3: The radius look up table ends at 380.000000 pixels, short of the "
         "1101.453613 pixels from the optical center to the farthest corner of premain; the "
         "picture folds beyond it.\n"},
    };
    const std::string warning_start = "Channel 3: The radius look up table ends at";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<float> radius(61);
        for (size_t i = 0; i < radius.size(); ++i)
            radius[i] = c.px_per_degree * static_cast<float>(i);
        if (c.flat_entry > 0) radius[c.flat_entry] = radius[c.flat_entry - 1];
        std::vector<double> mem(61 + 1201);
        eis_test::FakeApp app(3);
        eis_setup_t &s = app.setup();
        use_lens_tables(s, radius, mem);
        s.opt_center = c.centre;
        logs::clear();
        ASSERT_EQ(app.do_setup(), EIS_OK) << logs::dump();
        std::vector<std::string> warnings;
        for (const auto &m : logs::find(Level::error, "init_lens_lut"))
            if (m.text.rfind(warning_start, 0) == 0) warnings.push_back(m.text);
        if (c.message == nullptr)
            EXPECT_TRUE(warnings.empty()) << logs::dump();
        else
            EXPECT_EQ(warnings, std::vector<std::string>{c.message}) << logs::dump();
    }
}

}  // namespace
