// Log functions of the platform and the channel-number guard shared by every
// exported function that takes a channel.
#ifndef EIS_API_CHANNEL_LOG_H
#define EIS_API_CHANNEL_LOG_H

#include <cstdint>

#include "eis.h"
#include "utils_log.h"

namespace eis {

// A channel number above 3 is refused by every exported function with -1 and
// an error naming the channel; no slot is touched.
inline bool channel_is_valid(const char *func, uint32_t channel) {
    if (channel < EIS_MAX_CHANNELS) return true;
    log_error(func, "Invalid channel %u, only channels 0 to %d exist.\n", channel,
              EIS_MAX_CHANNELS - 1);
    return false;
}

}  // namespace eis

#endif
