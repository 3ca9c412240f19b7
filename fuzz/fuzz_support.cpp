// The platform's four log functions, defined by the harness so the library
// needs no logging library.  Every message is formatted, so a format whose
// arguments do not match is exercised under the sanitizers, and dropped.
#include "fuzz_support.h"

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
