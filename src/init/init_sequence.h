#ifndef EIS_INIT_INIT_SEQUENCE_H
#define EIS_INIT_INIT_SEQUENCE_H

#include <cstdint>

#include "channel/context.h"

namespace eis {

// Clears the channel's context and rebuilds it from a validated record.
// 0 on success, -1 on failure (the reason has been logged).
int init_eis(uint32_t channel, const eis_setup_t *setup);

// First step of init_eis: focal length, optical centre, warp centre, areas
// and scales.  0 or -1.
int init_warp_param(eis_context_t &ctx, const eis_setup_t &setup);

}  // namespace eis

#endif
