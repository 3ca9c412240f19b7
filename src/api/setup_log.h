#ifndef EIS_API_SETUP_LOG_H
#define EIS_API_SETUP_LOG_H

#include <cstdint>

#include "eis.h"

namespace eis {

// Logs the setup record a channel was just set up with, at info level, every
// line under func (the exported function called).  The single-channel form
// has its own banner and names eis_output among the specified lines.
void log_setup_record(const char *func, uint32_t channel, const eis_setup_t &s,
                      bool single_channel_form);

}  // namespace eis

#endif
