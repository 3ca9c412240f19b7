#include "channel/context.h"

namespace eis {

namespace {
// Zero-initialised at load; never freed, re-initialised in place by setup.
eis_context_t g_contexts[EIS_MAX_CHANNELS];
}  // namespace

eis_context_t *channel_context(uint32_t channel) {
    return channel < EIS_MAX_CHANNELS ? &g_contexts[channel] : nullptr;
}

}  // namespace eis
