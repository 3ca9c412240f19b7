#ifndef EIS_API_VALIDATION_H
#define EIS_API_VALIDATION_H

#include <cstdint>

#include "eis.h"

namespace eis {

// Decides whether a setup record may be used for a channel.  0 accepted, -1
// refused (the reason logged under "check_eis_setup").  Changes nothing.
int check_eis_setup(uint32_t channel, const eis_setup_t *setup);

}  // namespace eis

#endif
