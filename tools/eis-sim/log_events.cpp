/*
 * Each message enters through dispatch_log, is echoed on stderr when its level is within the echo
 * level, and then goes to the installed handler, if there is one. The handler is guarded by a
 * mutex; the echo level is a separate atomic, so changing it takes no lock.
 */
#include "log_events.h"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace eis_sim {
namespace {

std::mutex handler_lock;
LogHandler current_handler;
std::atomic<int> echo_level{-1};

}  // namespace

const char *level_name(LogLevel level) {
    switch (level) {
        case LogLevel::error: return "error";
        case LogLevel::info: return "info";
        case LogLevel::debug: return "debug";
        case LogLevel::trace: return "trace";
    }
    return "?";
}

ScopedLogHandler::ScopedLogHandler(LogHandler handler) {
    std::lock_guard<std::mutex> guard(handler_lock);
    current_handler = std::move(handler);
}

ScopedLogHandler::~ScopedLogHandler() {
    std::lock_guard<std::mutex> guard(handler_lock);
    current_handler = nullptr;
}

void set_log_echo_level(int level) { echo_level.store(level); }

void dispatch_log(LogLevel level, const char *func, const char *text) {
    const std::string f = func ? func : "?";
    const std::string t = text ? text : "";
    if (static_cast<int>(level) <= echo_level.load()) {
        std::fprintf(stderr, "[%s] %s: %s%s", level_name(level), f.c_str(), t.c_str(),
                     (!t.empty() && t.back() == '\n') ? "" : "\n");
    }
    // Held while the handler runs, so its calls never overlap; the mutex is not recursive, so a
    // handler must not log through here itself.
    std::lock_guard<std::mutex> guard(handler_lock);
    if (current_handler) current_handler(level, f, t);
}

}  // namespace eis_sim
