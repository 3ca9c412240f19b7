// Setup validation through eis_setup_mc / eis_setup: the order of the
// refusals, their exact texts, the advice messages and the boundaries.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "eis.h"
#include "support/fake_app.h"
#include "support/log_capture.h"

namespace {

using eis_test::FakeApp;
using eis_test::Level;
namespace logs = eis_test::log_capture;

// The log capture files each message under the function that logged it. Filtering by this name
// keeps messages from eis_setup itself and from init_eis_timing out of the comparisons below.
constexpr const char *kCheck = "check_eis_setup";

// The two information messages of the checks, at the default 30 fps.
const std::string gyro_advice =
    "The gyro sample rate should be at least 300 to guarantee EIS result when VIN fps is "
    "30.000000.\n";
// Logged when the record fills either of the two old callback slots. The eis_setup form has its
// own message for its deprecated arguments, with the two names the other way round and logged
// under another function.
const std::string deprecated_slots =
    "Function eis_get_stat_func_t and eis_apply_warp_func_t have been deprecated.\n";

// The checks compare filter pointers with null, so an empty body is enough; the cases need just an
// address of the right type.
void filter_stub(double *, const eis_gyro_sample_t *) {}
// One stub serves both deprecated slots, apply_warp and get_stat, since the advice depends on a
// slot being set and not on what it points to.
void deprecated_stub(void) {}

// Static storage keeps the address valid after the test that passed it has returned, as an
// accepted set-up may still refer to it. The cases that want the size fault use this address with
// a size of 0.
double g_lut_memory[1024];
// Filled with a rising curve by the one test that expects lut mode to be accepted; the ordered
// faults pass a null table instead.
float g_radius[61];

// Error texts of the validation step, in order.
std::vector<std::string> check_errors() {
    // Returns the whole list rather than the first hit, so comparing it with a one-element vector
    // also proves that validation stopped at its first refusal and logged nothing more.
    std::vector<std::string> out;
    for (const auto &m : logs::find(Level::error, kCheck)) out.push_back(m.text);
    return out;
}

// The message is compared in full, with its numbers and closing newline, so changing a text in the
// library or a value in apply means changing both here.
struct Fault {
    const char *name;
    std::function<void(eis_setup_t &)> apply;
    const char *message;
};

// One fault per refusal, listed in the order validation checks them.  The
// faults are chosen so any suffix of the list can be applied together.
std::vector<Fault> ordered_faults() {
    // The position in this list is part of what is tested: a new check goes where validation
    // performs it. Each fault must also survive the later ones being applied before it. For
    // example, height 1084 = 135 * 8 + 4 fails the multiple test, and its message shows width 1728
    // because the zero-width fault comes earlier in the list and is not applied in that round.
    return {
        {"wrong channel", [](eis_setup_t &s) { s.channel_id = 1; }, "Setup for wrong channel.\n"},
        {"negative premain", [](eis_setup_t &s) { s.premain.height = -1; },
         "Image sizes can not be negative.\n"},
        {"zero eis output", [](eis_setup_t &s) { s.eis_output.width = 0; },
         "EIS output size can not be zero.\n"},
        {"eis output height not a multiple of 8",
         [](eis_setup_t &s) { s.eis_output.height = 1084; },
         "eis_output_width 1728 must be multiple of 16, eis_output_height 1084 must be multiple of "
         "8\n"},
        {"zero vin height", [](eis_setup_t &s) { s.vin.height = 0; },
         "VIN height can not be zero.\n"},
        {"eis output wider than vin", [](eis_setup_t &s) { s.vin.width = 1000; },
         "eis output window is out of VIN domain.\n"},
        {"customised filter missing",
         [](eis_setup_t &s) {
             // Changes the mode and leaves the three filter pointers as FakeApp's record has them,
             // so the refusal depends on that record not supplying all three.
             s.modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, EIS_FILTER_CUSTOMIZED);
         },
         "Please implement customized filter function for "
         "func_pitch_filter/func_yaw_filter/func_rotate_filter.\n"},
        {"no statistics callback",
         [](eis_setup_t &s) { s.eis_callback_ops.get_stats_rt = nullptr; },
         "Please set callback function for eis_callback_ops.get_stats_rt and "
         "eis_frame_sync.func_apply_frame_sync.\n"},
        {"no table buffer", [](eis_setup_t &s) { s.ver_table_addr = nullptr; },
         "Please set warp table buffers hor_table_addr and ver_table_addr.\n"},
        {"lut mode without memory", [](eis_setup_t &s) { s.lut_mem_addr = nullptr; },
         "Lut mode memory address NULL.\n"},
        {"lut mode without radius table",
         [](eis_setup_t &s) {
             // Turning the mode on also serves the entry above, which merely clears the memory
             // address. In that round this fault has been applied already, so the mode is on and
             // the missing memory is refused.
             s.lut_mode = EIS_LUT_MODE_ON;
             s.lut_radius.table = nullptr;
         },
         "Please set the radius look up table lut_radius.table for lut mode.\n"},
        {"lut memory without size",
         [](eis_setup_t &s) {
             // Besides being half of this fault, the address gives the radius table entry above
             // its memory. Without it that round would stop one check earlier, at the null memory
             // address.
             s.lut_mem_addr = g_lut_memory;
             s.lut_mem_size = 0;
         },
         "Heap information invalid.\n"},
        {"ldc on a long lens",
         [](eis_setup_t &s) {
             // One above the largest focal length accepted together with LDC. Both assignments are
             // needed: the boundary table shows 35001 passing without the flag and 35000 passing
             // with it.
             s.lens_focal_length = 35001;
             s.flags |= EIS_FLAG_LDC_ENABLE;
         },
         "It is not reasonable to enable LDC for the lens (EFL = 35001mm)\n"},
        // Values that make every result meaningless, checked after all the
        // others.
        {"no gyro rate", [](eis_setup_t &s) { s.gyro_sample_rate = 0; },
         "gyro_sample_rate 0 Hz must be at least 1.\n"},
        {"zero gyro scale", [](eis_setup_t &s) { s.gyro_lsb = 0.0; },
         "gyro_lsb 0.000000 can not be zero, infinite or NaN.\n"},
        {"zero vertical binning", [](eis_setup_t &s) { s.vin_bin.y = 0; },
         "vin_bin 1x0: binning factors must be at least 1.\n"},
        {"zero pixel cell", [](eis_setup_t &s) { s.vin_cell.x = 0.0; },
         "vin_cell 0.000000x2.000000 um: pixel cells must be positive and finite.\n"},
        {"infinite frame rate", [](eis_setup_t &s) { s.vin_frame_rate = HUGE_VAL; },
         "vin_frame_rate inf is not a finite number.\n"},
        {"negative blanking", [](eis_setup_t &s) { s.vin_vblank = -1.0; },
         "vin_vblank -1.000000 ms must be finite and not negative.\n"},
        {"infinite line time", [](eis_setup_t &s) { s.line_time_in_ms = HUGE_VAL; },
         "line_time_in_ms inf is not a finite number.\n"},
        {"field of view not a number", [](eis_setup_t &s) { s.lens_fov = std::nanf(""); },
         "lens_fov nan is not a finite number.\n"},
        {"zero output height", [](eis_setup_t &s) { s.output.height = 0; },
         "output size 1920x0 can not be zero.\n"},
        {"more gyro samples than a frame holds",
         [](eis_setup_t &s) {
             // 20000 / 60 = 333.33 samples, above the limit of 256. As the last entry this is
             // applied first, so the faults for a zero gyro rate and an infinite frame rate can
             // overwrite these two fields in their own rounds.
             s.gyro_sample_rate = 20000;
             s.vin_frame_rate = 60.0;
         },
         "gyro_sample_rate 20000 Hz at vin_frame_rate 60.000000 Hz gives 333.333333 gyro samples "
         "per frame, more than the 256 one frame holds.\n"},
    };
}

// A record carrying faults k..end is refused with fault k's message alone:
// this fixes both every text and the order of the checks.
TEST(SetupValidation, EachRefusalInOrderWithItsMessage) {
    FakeApp app(0);
    const auto faults = ordered_faults();
    // The decrement sits in the condition because k is unsigned: the body sees the last index down
    // to 0, and the loop ends without ever testing for a negative value.
    for (size_t k = faults.size(); k-- > 0;) {
        SCOPED_TRACE(faults[k].name);
        // A fresh copy for each round; faults applied to the app's own record would pile up and
        // mask the one under test.
        eis_setup_t s = app.setup();
        // Applied last to first, so an earlier fault overrides a later one
        // that touches the same field.
        for (size_t j = faults.size(); j-- > k;) faults[j].apply(s);
        // Messages of the previous round would otherwise be counted as extra refusals of this one.
        logs::clear();
        EXPECT_EQ(eis_setup_mc(0, &s), EIS_ERR_ARG);
        EXPECT_EQ(check_errors(), std::vector<std::string>{faults[k].message}) << logs::dump();
    }
}

TEST(SetupValidation, NullRecordAndWrongChannelForBothForms) {
    logs::clear();
    // The channel number is valid, so the null record is the sole fault. Both calls log the same
    // text, and the log is not cleared between them, hence the two equal entries expected below.
    EXPECT_EQ(eis_setup_mc(2, nullptr), EIS_ERR_ARG);
    EXPECT_EQ(eis_setup(nullptr, nullptr, nullptr), EIS_ERR_ARG);
    EXPECT_EQ(check_errors(),
              (std::vector<std::string>{"setup pointer NULL\n", "setup pointer NULL\n"}));

    // The form without a channel number works on channel 0, so a record made for channel 1 has to
    // be refused by it.
    FakeApp app(1);
    logs::clear();
    EXPECT_EQ(eis_setup(&app.setup(), nullptr, nullptr), EIS_ERR_ARG);  // record of channel 1
    EXPECT_EQ(check_errors(), std::vector<std::string>{"Setup for wrong channel.\n"});
}

// Each negative size is caught before the zero and multiple tests, which
// would let -16 x -8 through.
TEST(SetupValidation, NegativeSizesAreRefused) {
    FakeApp app(0);
    // The last two entries settle the order of the checks: -16 x -8 is a clean multiple of 16 x 8
    // and not zero, and 0 x -8 is zero in one direction and negative in the other. Both must get
    // the message about negative sizes.
    const std::vector<std::function<void(eis_setup_t &)>> faults = {
        [](eis_setup_t &s) { s.vin.width = -2000; },
        [](eis_setup_t &s) { s.vin.height = -1; },
        [](eis_setup_t &s) { s.premain.width = -1920; },
        [](eis_setup_t &s) { s.output.height = -1080; },
        [](eis_setup_t &s) { s.eis_output = {-16, -8}; },
        [](eis_setup_t &s) { s.eis_output = {0, -8}; },
    };
    for (size_t i = 0; i < faults.size(); ++i) {
        SCOPED_TRACE(i);
        eis_setup_t s = app.setup();
        faults[i](s);
        logs::clear();
        EXPECT_EQ(eis_setup_mc(0, &s), EIS_ERR_ARG);
        EXPECT_EQ(check_errors(), std::vector<std::string>{"Image sizes can not be negative.\n"});
    }
}

// A null refusal asks for more than silent checks: the complete setup call has to return EIS_OK.
struct Boundary {
    const char *name;
    std::function<void(eis_setup_t &)> apply;
    const char *refusal;  // nullptr: accepted
};

TEST(SetupValidation, Boundaries) {
    // Each row starts from FakeApp's default record and changes what it names, so the rows lean on
    // those defaults, such as an EIS output of 1728x976. Rows come in pairs around a limit where
    // one exists, the last accepted value and the first refused one.
    const std::vector<Boundary> cases = {
        {"1920x1080 is a multiple of 16 x 8",
         [](eis_setup_t &s) {
             // 1920 = 120 * 16 and 1080 = 135 * 8, so both tests pass without a remainder.
             s.eis_output = {1920, 1080};
         },
         nullptr},
        {"1928 is not a multiple of 16",
         [](eis_setup_t &s) {
             // 1928 = 120 * 16 + 8 fails on the width alone. The height is fine, yet the message
             // prints both sizes.
             s.eis_output = {1928, 1080};
         },
         "eis_output_width 1928 must be multiple of 16, eis_output_height 1080 must be multiple of "
         "8\n"},
        {"zero height", [](eis_setup_t &s) { s.eis_output.height = 0; },
         "EIS output size can not be zero.\n"},
        {"eis output equal to vin",
         [](eis_setup_t &s) {
             // An output exactly as large as the sensor image is still inside it. The next two
             // rows take away one column (1727) and one line (975) and are refused.
             s.vin = {1728, 976};
             s.premain = {1728, 976};
             s.output = {1728, 976};
         },
         nullptr},
        {"vin one pixel narrower", [](eis_setup_t &s) { s.vin.width = 1727; },
         "eis output window is out of VIN domain.\n"},
        {"vin one line lower", [](eis_setup_t &s) { s.vin.height = 975; },
         "eis output window is out of VIN domain.\n"},
        {"vin width 0 fails the domain test, not the height test",
         [](eis_setup_t &s) { s.vin.width = 0; }, "eis output window is out of VIN domain.\n"},
        {"customised mode with all three filters",
         [](eis_setup_t &s) {
             // Same mode as in the ordered faults, now with all three pointers set: this shows
             // that the refusal there is about the filters and not about the mode.
             s.modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, EIS_FILTER_CUSTOMIZED);
             s.func_pitch_filter = filter_stub;
             s.func_yaw_filter = filter_stub;
             s.func_rotate_filter = filter_stub;
         },
         nullptr},
        {"customised mode with the rotate filter missing",
         [](eis_setup_t &s) {
             // Two filters out of three are not enough; a check that looked at the pitch or yaw
             // pointer alone would let this record through.
             s.modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, EIS_FILTER_CUSTOMIZED);
             s.func_pitch_filter = filter_stub;
             s.func_yaw_filter = filter_stub;
         },
         "Please implement customized filter function for "
         "func_pitch_filter/func_yaw_filter/func_rotate_filter.\n"},
        {"stationary mode needs no filters",
         [](eis_setup_t &s) {
             // The filter pointers stay unset here as well, so the requirement belongs to the
             // customised mode and not to every mode.
             s.modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, EIS_FILTER_STATIONARY);
         },
         nullptr},
        {"no frame-sync callback",
         [](eis_setup_t &s) { s.eis_frame_sync.func_apply_frame_sync = nullptr; },
         "Please set callback function for eis_callback_ops.get_stats_rt and "
         "eis_frame_sync.func_apply_frame_sync.\n"},
        {"no horizontal table buffer", [](eis_setup_t &s) { s.hor_table_addr = nullptr; },
         "Please set warp table buffers hor_table_addr and ver_table_addr.\n"},
        {"lut mode 0x11 counts as on (low 4 bits)", [](eis_setup_t &s) { s.lut_mode = 0x11; },
         "Lut mode memory address NULL.\n"},
        {"lut mode 2 is off: no memory needed", [](eis_setup_t &s) { s.lut_mode = 2; }, nullptr},
        {"lut off, memory set, size 0", [](eis_setup_t &s) { s.lut_mem_addr = g_lut_memory; },
         "Heap information invalid.\n"},
        {"lut off, no memory, any size", [](eis_setup_t &s) { s.lut_mem_size = 0x1234; }, nullptr},
        {"ldc at 35000 um",
         [](eis_setup_t &s) {
             // The limit itself is allowed; the ordered faults hold the refused neighbour, 35001.
             s.lens_focal_length = 35000;
             s.flags |= EIS_FLAG_LDC_ENABLE;
         },
         nullptr},
        {"35001 um without ldc", [](eis_setup_t &s) { s.lens_focal_length = 35001; }, nullptr},
        // Values that cannot mean anything, beside values a camera sends,
        // however unusual.
        {"gyro scale NaN", [](eis_setup_t &s) { s.gyro_lsb = std::nan(""); },
         "gyro_lsb nan can not be zero, infinite or NaN.\n"},
        {"gyro scale -inf", [](eis_setup_t &s) { s.gyro_lsb = -HUGE_VAL; },
         "gyro_lsb -inf can not be zero, infinite or NaN.\n"},
        {"negative gyro scale turns the axes", [](eis_setup_t &s) { s.gyro_lsb = -16.4; }, nullptr},
        {"negative gyro rate", [](eis_setup_t &s) { s.gyro_sample_rate = -1000; },
         "gyro_sample_rate -1000 Hz must be at least 1.\n"},
        {"negative binning", [](eis_setup_t &s) { s.vin_bin.x = -2; },
         "vin_bin -2x1: binning factors must be at least 1.\n"},
        {"pixel cell NaN", [](eis_setup_t &s) { s.vin_cell.y = std::nan(""); },
         "vin_cell 2.000000xnan um: pixel cells must be positive and finite.\n"},
        {"negative pixel cell", [](eis_setup_t &s) { s.vin_cell.y = -2.0; },
         "vin_cell 2.000000x-2.000000 um: pixel cells must be positive and finite.\n"},
        {"pixel cell so small the focal length overflows",
         [](eis_setup_t &s) { s.vin_cell.x = 1e-40; },
         "vin_cell 0.000000x2.000000 um: pixel cells must be positive and finite.\n"},
        {"binned 1.12 um cells",
         [](eis_setup_t &s) {
             // Binning factors above 1 and fractional cell sizes are ordinary camera values, so
             // the checks for meaningless numbers must not catch them.
             s.vin_bin = {2, 2};
             s.vin_cell = {1.12, 1.12};
         },
         nullptr},
        {"frame rate NaN", [](eis_setup_t &s) { s.vin_frame_rate = std::nan(""); },
         "vin_frame_rate nan is not a finite number.\n"},
        {"blanking NaN", [](eis_setup_t &s) { s.vin_vblank = std::nan(""); },
         "vin_vblank nan ms must be finite and not negative.\n"},
        {"no blanking", [](eis_setup_t &s) { s.vin_vblank = 0.0; }, nullptr},
        {"blanking a rounding below 0", [](eis_setup_t &s) { s.vin_vblank = -1e-7; }, nullptr},
        {"line time NaN", [](eis_setup_t &s) { s.line_time_in_ms = std::nan(""); },
         "line_time_in_ms nan is not a finite number.\n"},
        {"field of view -inf", [](eis_setup_t &s) { s.lens_fov = -HUGE_VALF; },
         "lens_fov -inf is not a finite number.\n"},
        {"zero output width", [](eis_setup_t &s) { s.output.width = 0; },
         "output size 0x1080 can not be zero.\n"},
        {"7.68 kHz gyro at 30 fps: exactly 256 samples a frame",
         [](eis_setup_t &s) { s.gyro_sample_rate = 7680; }, nullptr},
        {"7.69 kHz gyro at 30 fps", [](eis_setup_t &s) { s.gyro_sample_rate = 7690; },
         "gyro_sample_rate 7690 Hz at vin_frame_rate 30.000000 Hz gives 256.333333 gyro samples "
         "per frame, more than the 256 one frame holds.\n"},
        {"4K at 60 fps with a 2 kHz gyro",
         [](eis_setup_t &s) {
             // 2000 / 60 = 33.3 samples per frame, far below 256. The EIS output also meets its
             // rules: 3456 = 216 * 16, 1944 = 243 * 8, and it fits inside 3840x2160.
             s.gyro_sample_rate = 2000;
             s.vin = {3840, 2160};
             s.premain_input = {3840, 2160, 0, 0};
             s.premain = {3840, 2160};
             s.output = {3840, 2160};
             s.eis_output = {3456, 1944};
             s.vin_frame_rate = 60.0;
         },
         nullptr},
    };
    // One channel serves all rows. Accepted rows really set it up, so later rows run on a channel
    // that is already set up, and their result must not depend on that.
    FakeApp app(0);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        eis_setup_t s = app.setup();
        c.apply(s);
        logs::clear();
        const int result = eis_setup_mc(0, &s);
        if (c.refusal != nullptr) {
            EXPECT_EQ(result, EIS_ERR_ARG);
            // Comparing the full list catches a second refusal as well as a wrong text.
            EXPECT_EQ(check_errors(), std::vector<std::string>{c.refusal});
        } else {
            EXPECT_EQ(result, EIS_OK) << logs::dump();
            EXPECT_TRUE(check_errors().empty()) << logs::dump();
        }
    }
}

TEST(SetupValidation, LutModeWithMemoryAndRadiusTableIsAccepted) {
    // Gives 0, 10, 20 up to 600, a radius that rises steadily from the centre.
    for (int i = 0; i < 61; ++i) g_radius[i] = 10.0f * static_cast<float>(i);
    FakeApp app(0);
    // A reference this time, not a copy, because do_setup submits the app's own record.
    eis_setup_t &s = app.setup();
    s.lut_mode = EIS_LUT_MODE_ON;
    s.lut_mem_addr = g_lut_memory;
    // The size is in bytes, not in elements: 1024 doubles of 8 bytes make 8192.
    s.lut_mem_size = sizeof g_lut_memory;
    s.lut_radius.table = g_radius;
    // Must match the length of g_radius, since the library cannot learn the number of entries from
    // the bare pointer.
    s.lut_radius.total = 61;
    logs::clear();
    EXPECT_EQ(app.do_setup(), EIS_OK) << logs::dump();
    EXPECT_TRUE(check_errors().empty());
}

TEST(SetupValidation, AdviceMessagesDoNotRefuse) {
    FakeApp app(0);

    struct Case {
        int32_t gyro_rate;
        bool deprecated;
        std::vector<std::string> infos;
    };
    // The advice wants ten gyro samples per frame: at 30 fps that is 300 Hz, so 300 stays silent
    // and 200 does not. The infos are listed in the order they are logged, rate first.
    const std::vector<Case> cases = {
        {300, false, {}},  // exactly ten samples per frame
        {200, false, {gyro_advice}},
        {1000, true, {deprecated_slots}},
        {200, true, {gyro_advice, deprecated_slots}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.gyro_rate);
        eis_setup_t s = app.setup();
        s.gyro_sample_rate = c.gyro_rate;
        if (c.deprecated) {
            // Both slots are filled, yet one message is expected for the pair. The next test fills
            // get_stat alone and gets the same message.
            s.eis_callback_ops.apply_warp = deprecated_stub;
            s.eis_callback_ops.get_stat = deprecated_stub;
        }
        logs::clear();
        EXPECT_EQ(eis_setup_mc(0, &s), EIS_OK) << logs::dump();
        std::vector<std::string> infos;
        for (const auto &m : logs::find(Level::info, kCheck)) infos.push_back(m.text);
        // Compares the whole list, so a missing, repeated or reordered advice fails the test.
        EXPECT_EQ(infos, c.infos);
    }
}

// The advice messages come from their own place in the order of the checks:
// a refusal before that place silences them, a refusal after it does not.
TEST(SetupValidation, AdviceOnlyFromChecksReached) {
    FakeApp app(0);
    auto low_rate = [](eis_setup_t &s) { s.gyro_sample_rate = 200; };
    auto deprecated = [](eis_setup_t &s) { s.eis_callback_ops.get_stat = deprecated_stub; };

    struct Case {
        const char *name;
        std::function<void(eis_setup_t &)> advice;
        std::function<void(eis_setup_t &)> fault;
        const char *refusal;
        std::vector<std::string> infos;
    };
    // Each pair of rows encloses one advice between two refusals. Together they fix the sequence:
    // filter check, rate advice, callback check, table buffer check, deprecated slot advice, lut
    // memory check.
    const std::vector<Case> cases = {
        {"rate advice after the filter check",
         low_rate,
         [](eis_setup_t &s) {
             s.modes = EIS_MODES(EIS_SENSOR_ROLLING_SHUTTER_LINEAR, EIS_FILTER_CUSTOMIZED);
         },
         "Please implement customized filter function for "
         "func_pitch_filter/func_yaw_filter/func_rotate_filter.\n",
         {}},
        {"rate advice before the callback check",
         low_rate,
         [](eis_setup_t &s) { s.eis_callback_ops.get_stats_rt = nullptr; },
         "Please set callback function for eis_callback_ops.get_stats_rt and "
         "eis_frame_sync.func_apply_frame_sync.\n",
         {gyro_advice}},
        {"deprecated slots after the table buffer check",
         deprecated,
         [](eis_setup_t &s) { s.hor_table_addr = nullptr; },
         "Please set warp table buffers hor_table_addr and ver_table_addr.\n",
         {}},
        {"deprecated slots before the lut memory check",
         deprecated,
         [](eis_setup_t &s) { s.lut_mode = EIS_LUT_MODE_ON; },
         "Lut mode memory address NULL.\n",
         {deprecated_slots}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        eis_setup_t s = app.setup();
        // The advice and the fault of each row touch different fields, so applying one after the
        // other cannot undo either.
        c.advice(s);
        c.fault(s);
        logs::clear();
        EXPECT_EQ(eis_setup_mc(0, &s), EIS_ERR_ARG);
        EXPECT_EQ(check_errors(), std::vector<std::string>{c.refusal});
        std::vector<std::string> infos;
        for (const auto &m : logs::find(Level::info, kCheck)) infos.push_back(m.text);
        // An empty list means validation returned before it reached the advice; the record
        // qualified for it in every row.
        EXPECT_EQ(infos, c.infos);
    }
}

// Only the pointer test matters for the deprecated arguments of eis_setup.
TEST(SetupValidation, DeprecatedArgumentsOfTheSingleChannelForm) {
    FakeApp app(0);
    // Not the same as deprecated_slots: the names are swapped and the message is logged by
    // eis_setup, not by the checks.
    const std::string text =
        "eis_apply_warp_func_t and eis_get_stat_func_t have been deprecated.\n";
    // Lends its address as a non-null argument; its value plays no part.
    int dummy = 0;
    logs::clear();
    EXPECT_EQ(eis_setup(&app.setup(), nullptr, nullptr), EIS_OK) << logs::dump();
    EXPECT_EQ(logs::count(Level::info, "eis_setup", text), 0u);
    EXPECT_EQ(eis_setup(&app.setup(), nullptr, &dummy), EIS_OK);
    // The log still covers both calls. As the first added nothing, a count of 1 belongs to the
    // second.
    EXPECT_EQ(logs::count(Level::info, "eis_setup", text), 1u);
    // Reported before validation, so even a refused record shows it.
    logs::clear();
    // Sets the other deprecated argument, so each of the two is seen to trigger the message alone.
    // The refusal of the null record is logged under the checks' own name and does not show up in
    // the eis_setup list.
    EXPECT_EQ(eis_setup(nullptr, &dummy, nullptr), EIS_ERR_ARG);
    EXPECT_EQ(logs::texts_of("eis_setup"), std::vector<std::string>{text});
}

// A frame rate of 0 and a blanking longer than the frame pass validation and
// keep their refusal by the timing step of the initialisation.
TEST(SetupValidation, TimingFaultsStillReachTheTimingStep) {
    FakeApp app(0);
    // A rate of 0 is finite, so it passes the finite-number check. At 30 fps a frame lasts 1000 /
    // 30 = 33.33 ms, which a blanking of 40 ms exceeds although it is itself finite and positive.
    const struct {
        double frame_rate, vblank;
        const char *message;
    } cases[] = {
        {0.0, 1.0, "Channel 0: VIN frame rate is zero\n"},
        {30.0, 40.0,
         "Channel 0: Vertical blanking of 40.000000 ms is longer than the frame time of 33.333333 "
         "ms.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.frame_rate);
        eis_setup_t s = app.setup();
        s.vin_frame_rate = c.frame_rate;
        s.vin_vblank = c.vblank;
        logs::clear();
        // The code tells the two stages apart: validation refuses with EIS_ERR_ARG, while the
        // timing step that runs after it fails with EIS_ERR_STATE.
        EXPECT_EQ(eis_setup_mc(0, &s), EIS_ERR_STATE);
        EXPECT_TRUE(check_errors().empty()) << logs::dump();
        EXPECT_TRUE(logs::contains(Level::error, "init_eis_timing", c.message)) << logs::dump();
    }
}

// A refused record changes nothing: the channel keeps the set-up it had and
// still stabilises frames with it.
TEST(SetupValidation, RefusedRecordKeepsThePreviousSetUp) {
    FakeApp app(1);
    // Some of the faults below overwrite these two fields, with -1.0 and 35001, while the accepted
    // set-up holds other values.
    app.setup().vin_vblank = 2.5;
    app.setup().lens_focal_length = 3100;
    ASSERT_EQ(app.do_setup(), EIS_OK);
    // The reference for every round: the text dump of all modules must stay identical, character
    // for character, after each refused call.
    const std::string before = app.dump(EIS_MODULE_ALL);
    const auto faults = ordered_faults();
    // Starts at 1 because entry 0 sets channel_id to 1, which is the right channel here and so no
    // fault.
    for (size_t k = 1; k < faults.size(); ++k) {  // every refusal but the channel's own
        SCOPED_TRACE(faults[k].name);
        eis_setup_t s = app.setup();
        for (size_t j = faults.size(); j-- > k;) faults[j].apply(s);
        EXPECT_EQ(eis_setup_mc(1, &s), EIS_ERR_ARG);
        EXPECT_EQ(app.dump(EIS_MODULE_ALL), before);
    }
    // Needed before frames are pushed: a channel that is not enabled processes them without
    // sending a frame-sync call, and the wait below would fail.
    ASSERT_EQ(app.enable(1), EIS_OK);
    ASSERT_EQ(app.open(), EIS_OK);
    app.push(eis_test::make_frame(1000, 33));
    // An unchanged dump covers the stored state; a frame-sync call for a new frame shows that the
    // worker can still run on it.
    EXPECT_TRUE(app.wait_syncs(1));
    EXPECT_EQ(app.close(), EIS_OK);
}

}  // namespace
