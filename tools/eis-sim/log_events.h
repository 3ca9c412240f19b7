// Messages of libeis as the simulator receives them.
//
// The simulator program defines the platform's four log functions itself
// (log_sink.cpp) and hands every formatted message to the handler installed
// here, so a run can tell why a frame was dropped or a margin alarm raised.
#ifndef EIS_SIM_LOG_EVENTS_H
#define EIS_SIM_LOG_EVENTS_H

#include <functional>
#include <string>

namespace eis_sim {

enum class LogLevel { error = 0, info = 1, debug = 2, trace = 3 };

using LogHandler = std::function<void(LogLevel, const std::string &func, const std::string &text)>;

// "error", "info", "debug" or "trace".
const char *level_name(LogLevel level);

// Installs the handler for the lifetime of the object (one at a time).
class ScopedLogHandler {
public:
    explicit ScopedLogHandler(LogHandler handler);
    ~ScopedLogHandler();
    ScopedLogHandler(const ScopedLogHandler &) = delete;
    ScopedLogHandler &operator=(const ScopedLogHandler &) = delete;
};

// Messages up to this level are also echoed on stderr (-1: none, default).
void set_log_echo_level(int level);

// Called by the log functions for every message.
void dispatch_log(LogLevel level, const char *func, const char *text);

}  // namespace eis_sim

#endif
