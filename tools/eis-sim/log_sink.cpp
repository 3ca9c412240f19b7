// The platform's four log functions, defined by the simulator program and
// exported from it, so libeis resolves its log calls here at load time.
#include <cstdarg>
#include <cstdio>

#include "log_events.h"
#include "utils_log.h"

namespace {

void forward(eis_sim::LogLevel level, const char *func, const char *fmt, va_list ap) {
    char text[1024];
    // ap was started by the caller; clang 14's analyzer loses that when an
    // x86-64 va_list (an array) is passed on.
    std::vsnprintf(text, sizeof text, fmt, ap);  // NOLINT(clang-analyzer-valist.Uninitialized)
    eis_sim::dispatch_log(level, func, text);
}

}  // namespace

#define EIS_SIM_LOG_FUNCTION(name, level)                          \
    extern "C" void name(const char *func, const char *fmt, ...) { \
        va_list ap;                                                \
        va_start(ap, fmt);                                         \
        forward(level, func, fmt, ap);                             \
        va_end(ap);                                                \
    }

EIS_SIM_LOG_FUNCTION(log_error, eis_sim::LogLevel::error)
EIS_SIM_LOG_FUNCTION(log_info, eis_sim::LogLevel::info)
EIS_SIM_LOG_FUNCTION(log_debug, eis_sim::LogLevel::debug)
EIS_SIM_LOG_FUNCTION(log_trace, eis_sim::LogLevel::trace)
