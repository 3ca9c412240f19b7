// One number in a printf format, as a string: the reports and summaries
// print their figures this way.
#ifndef EIS_SIM_TEXT_FORMAT_H
#define EIS_SIM_TEXT_FORMAT_H

#include <cstdio>
#include <string>

namespace eis_sim {

inline std::string fmt(const char *f, double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, f, v);
    return buf;
}

}  // namespace eis_sim

#endif
