// The library's threads on a small stack.
//
// The threads are created with default attributes, so a process whose
// default thread stack is small (a small `ulimit -s`, a libc with small
// defaults, pthread_setattr_default_np) gives the worker and the half-grid
// threads no more than that.  The header states the stack a library thread
// needs; these frames run the costliest band there is (the largest grid, a
// full window of samples, both mappings, on the half-grid threads and on the
// worker) with the process default set to that figure.  A thread that needs
// more ends the test program with a fault instead of passing.
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <ostream>
#include <string>

#include "eis.h"
#include "support/fake_app.h"

namespace eis_test {
namespace {

// AddressSanitizer's instrumentation enlarges every frame of the library and
// of the test's own callbacks several times, so that build allows more; the
// plain builds hold the library to the figure it promises.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t kStackBytes = 4 * EIS_THREAD_STACK_BYTES;
#else
constexpr size_t kStackBytes = EIS_THREAD_STACK_BYTES;
#endif

// No thread stack can be smaller than the platform's minimum, which on some
// (64-bit ARM Linux: 128 KiB) exceeds the library's figure.
size_t stack_bytes() {
    const long platform_min = sysconf(_SC_THREAD_STACK_MIN);
    return std::max(kStackBytes, platform_min > 0 ? static_cast<size_t>(platform_min) : 0);
}

constexpr int kFrames = 4;
// 7.68 kHz at 30 fps: batches of 256 samples.  With 0.1 ms of blanking and
// of shutter the exposure window spans the whole batch.
constexpr int kSamples = 256;
constexpr int32_t kGyroRate = 7680;
constexpr float kShutterMs = 0.1f;

struct stack_case {
    const char *name;
    uint32_t calc_mode;
    bool ldc;
    bool exact = false;  // the exact geometry
};

void PrintTo(const stack_case &c, std::ostream *os) { *os << c.name; }

// Sets the process's default thread stack while in scope.
class default_stack_scope {
public:
    explicit default_stack_scope(size_t bytes) {
        ok_ = pthread_getattr_default_np(&before_) == 0;
        pthread_attr_t small;
        pthread_attr_init(&small);
        ok_ = ok_ && pthread_attr_setstacksize(&small, bytes) == 0 &&
              pthread_setattr_default_np(&small) == 0;
        pthread_attr_destroy(&small);
    }
    ~default_stack_scope() {
        pthread_setattr_default_np(&before_);
        pthread_attr_destroy(&before_);
    }
    default_stack_scope(const default_stack_scope &) = delete;
    default_stack_scope &operator=(const default_stack_scope &) = delete;
    bool ok() const { return ok_; }

private:
    pthread_attr_t before_{};
    bool ok_ = false;
};

class SmallThreadStack : public ::testing::TestWithParam<stack_case> {};

TEST_P(SmallThreadStack, LargestGridAndFullWindowRunOnTheStatedStack) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer's runtime refuses to create threads on a process
    // default stack set this way (pthread_create fails with EINVAL).
    GTEST_SKIP() << "not under ThreadSanitizer";
#endif
    const stack_case &tc = GetParam();
    FakeApp app(0);
    eis_setup_t &s = app.setup();
    // 992 x 496 lays out the largest grids: 32 x 32 vertical points, 32
    // horizontal columns.
    s.vin = {1280, 720};
    s.premain_input = {1280, 720, 0, 0};
    s.premain = {1280, 720};
    s.output = {992, 496};
    s.eis_output = {928, 488};
    s.gyro_sample_rate = kGyroRate;
    s.vin_vblank = 0.1;
    s.warp_calc_mode = tc.calc_mode;
    if (tc.ldc) s.flags |= EIS_FLAG_LDC_ENABLE;
    if (tc.exact) s.flags |= EIS_FLAG_EXACT_GEOMETRY;
    ASSERT_EQ(app.do_setup(), 0);
    ASSERT_EQ(app.enable(1), 0);

    // Until close: the worker starts the half-grid threads after open has
    // returned.
    const default_stack_scope small(stack_bytes());
    ASSERT_TRUE(small.ok());
    ASSERT_EQ(app.open(), 0);
    // A shake on every axis, so that the band matches points across many
    // samples rather than at one.
    for (int k = 0; k < kFrames; ++k) {
        const double t = static_cast<double>(k);
        app.push(make_frame(static_cast<uint32_t>(1000 + 33 * k), kSamples,
                            static_cast<int16_t>(std::lround(300.0 * std::sin(0.9 * t + 0.3))),
                            static_cast<int16_t>(std::lround(400.0 * std::cos(0.7 * t))),
                            static_cast<int16_t>(std::lround(250.0 * std::sin(1.3 * t))),
                            kShutterMs, static_cast<uint32_t>(kSamples * k)));
    }
    ASSERT_TRUE(app.wait_syncs(kFrames));
    ASSERT_EQ(app.close(), 0);

    const auto syncs = app.syncs();
    ASSERT_GE(syncs.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(syncs[0].cmd.ver_cols, 32);
    EXPECT_EQ(syncs[0].cmd.ver_rows, 32);
    EXPECT_EQ(syncs[0].cmd.hor_cols, 32);
}

INSTANTIATE_TEST_SUITE_P(
    BothModesBothMappings, SmallThreadStack,
    ::testing::Values(stack_case{"HalfGridThreadsLdcOff", EIS_WARP_CALC_HALF_GRID_THREADS, false},
                      stack_case{"HalfGridThreadsLdcOn", EIS_WARP_CALC_HALF_GRID_THREADS, true},
                      stack_case{"WorkerLdcOff", EIS_WARP_CALC_WORKER, false},
                      stack_case{"WorkerLdcOn", EIS_WARP_CALC_WORKER, true},
                      stack_case{"ExactHalfGridThreadsLdcOff", EIS_WARP_CALC_HALF_GRID_THREADS,
                                 false, true},
                      stack_case{"ExactWorkerLdcOn", EIS_WARP_CALC_WORKER, true, true}),
    [](const auto &test) { return std::string(test.param.name); });

}  // namespace
}  // namespace eis_test
