// Small text helpers shared by the log readers: lines without their byte-order
// mark and CR, trimmed fields, strict numbers.
#ifndef EIS_SIM_LOG_TEXT_H
#define EIS_SIM_LOG_TEXT_H

#include <string>
#include <vector>

namespace eis_sim {

std::string trim(const std::string &s);
std::string lower(std::string s);
// The lines of a text, a UTF-8 byte-order mark and CR line ends removed.
std::vector<std::string> lines_of(std::string text);
// The whole string is one finite number (decimal or E-notation).
bool parse_number(const std::string &s, double &out);

}  // namespace eis_sim

#endif
