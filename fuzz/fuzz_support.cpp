// The platform's four log functions, defined by the harness so the library
// needs no logging library.  Every message is formatted, so a format whose
// arguments do not match is exercised under the sanitizers, and dropped.
//
// The harness also defines usleep, which the library's static copy then
// calls instead of the C library's.  Close waits 10 ms for a frame still being
// handed over before it stops the worker; the harnesses close only after the
// worker has asked for the frame after their last one, so that wait settles
// nothing here and would cap a run at about 100 inputs a second.  Waits of a
// millisecond or more are cut to the 100-microsecond retry interval; shorter
// ones (the retry and poll intervals) are kept as they are.
#include "fuzz_support.h"

#include <time.h>
#include <unistd.h>

#include <cstdarg>

#include "utils_log.h"

namespace {
void format(const char *func, const char *fmt, va_list ap) {
    eis_fuzz::check(func != nullptr && fmt != nullptr, "log call without step name or format");
    char line[1024];
    std::vsnprintf(line, sizeof line, fmt, ap);
}
}  // namespace

#define EIS_FUZZ_LOG_SINK(name)                                    \
    extern "C" void name(const char *func, const char *fmt, ...) { \
        va_list ap;                                                \
        va_start(ap, fmt);                                         \
        format(func, fmt, ap);                                     \
        va_end(ap);                                                \
    }

EIS_FUZZ_LOG_SINK(log_error)
EIS_FUZZ_LOG_SINK(log_info)
EIS_FUZZ_LOG_SINK(log_debug)
EIS_FUZZ_LOG_SINK(log_trace)

extern "C" int usleep(useconds_t us) {
    constexpr useconds_t LONGEST_US = 100;
    const useconds_t wait = us >= 1000 ? LONGEST_US : us;
    const timespec ts{0, static_cast<long>(wait) * 1000L};
    return nanosleep(&ts, nullptr);
}
