// Captures every message the library sends to the platform log functions.
//
// The test programs define log_error, log_info, log_debug and log_trace
// themselves (log_capture.cpp) and export them, so libeis resolves its log
// calls here.  Set EIS_TEST_LOG=1 to also echo the messages on stderr.
#ifndef EIS_TESTS_LOG_CAPTURE_H
#define EIS_TESTS_LOG_CAPTURE_H

#include <string>
#include <vector>

namespace eis_test {

enum class Level { error, info, debug, trace };

struct LogMessage {
    Level level;
    std::string func;  // step name passed first
    std::string text;  // formatted message, exactly as the library wrote it
};

std::string to_string(Level level);

namespace log_capture {

void clear();
std::vector<LogMessage> messages();
// Messages of one level and step name (either may be left empty: any).
std::vector<LogMessage> find(Level level, const std::string &func = "");
bool contains(Level level, const std::string &func, const std::string &text);
size_t count(Level level, const std::string &func, const std::string &text);
// Texts only, in order, of all messages of func (any level).
std::vector<std::string> texts_of(const std::string &func);
// Readable listing for failure output.
std::string dump();

}  // namespace log_capture
}  // namespace eis_test

#endif
