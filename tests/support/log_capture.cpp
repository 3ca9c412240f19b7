/*
 * Collects log messages in one process-wide list. The exported C functions generated at the bottom
 * pass their arguments through record_message() to record(), which formats and stores them. The
 * queries work on a copy taken under g_lock, so filtering and comparing do not hold up threads
 * that are logging.
 */
#include "support/log_capture.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace eis_test {

namespace {
std::mutex g_lock;
std::vector<LogMessage> g_messages;

// The environment is read once, at the first message. Only the presence of the variable counts, so
// EIS_TEST_LOG=0 turns the echo on too.
bool echo_enabled() {
    static const bool echo = std::getenv("EIS_TEST_LOG") != nullptr;
    return echo;
}

void record(Level level, const char *func, const char *fmt, va_list ap) {
    char buf[2048];
    // Formatted before the lock is taken. Text beyond 2047 characters is cut off.
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    std::lock_guard<std::mutex> guard(g_lock);
    g_messages.push_back({level, func ? func : "", buf});
    // Still under g_lock, so echoed messages from different threads come out in stored order. No
    // newline is added; the message has to bring its own.
    if (echo_enabled()) std::fprintf(stderr, "[%s] %s: %s", to_string(level).c_str(), func, buf);
}
}  // namespace

std::string to_string(Level level) {
    switch (level) {
        case Level::error: return "error";
        case Level::info: return "info";
        case Level::debug: return "debug";
        case Level::trace: return "trace";
    }
    return "?";
}

namespace log_capture {

void clear() {
    std::lock_guard<std::mutex> guard(g_lock);
    g_messages.clear();
}

std::vector<LogMessage> messages() {
    std::lock_guard<std::mutex> guard(g_lock);
    return g_messages;
}

// An empty func matches any step name, but level is always compared.
std::vector<LogMessage> find(Level level, const std::string &func) {
    std::vector<LogMessage> out;
    for (const auto &m : messages())
        if (m.level == level && (func.empty() || m.func == func)) out.push_back(m);
    return out;
}

// The whole text must match, including any trailing newline; a part of a message does not count.
size_t count(Level level, const std::string &func, const std::string &text) {
    size_t n = 0;
    for (const auto &m : find(level, func))
        if (m.text == text) ++n;
    return n;
}

bool contains(Level level, const std::string &func, const std::string &text) {
    return count(level, func, text) > 0;
}

// Unlike in find(), an empty func here selects only messages stored with an empty name.
std::vector<std::string> texts_of(const std::string &func) {
    std::vector<std::string> out;
    for (const auto &m : messages())
        if (m.func == func) out.push_back(m.text);
    return out;
}

std::string dump() {
    std::string out;
    for (const auto &m : messages()) {
        // Appended piece by piece: GCC 12 at -O2 warns (-Wrestrict, falsely)
        // on a literal prepended to a temporary string.
        out += '[';
        out += to_string(m.level);
        out += "] ";
        out += m.func;
        out += ": ";
        out += m.text;
    }
    return out;
}

}  // namespace log_capture
}  // namespace eis_test

namespace eis_test {
void record_message(Level level, const char *func, const char *fmt, va_list ap) {
    record(level, func, fmt, ap);
}
}  // namespace eis_test

// C linkage and default visibility keep the plain symbol name exported even in a build that hides
// symbols by default.
#define EIS_TEST_DEFINE_LOG(name, level)                                                           \
    extern "C" __attribute__((visibility("default"))) void name(const char *func, const char *fmt, \
                                                                ...) {                             \
        va_list ap;                                                                                \
        va_start(ap, fmt);                                                                         \
        eis_test::record_message(level, func, fmt, ap);                                            \
        va_end(ap);                                                                                \
    }

EIS_TEST_DEFINE_LOG(log_error, eis_test::Level::error)
EIS_TEST_DEFINE_LOG(log_info, eis_test::Level::info)
EIS_TEST_DEFINE_LOG(log_debug, eis_test::Level::debug)
EIS_TEST_DEFINE_LOG(log_trace, eis_test::Level::trace)
