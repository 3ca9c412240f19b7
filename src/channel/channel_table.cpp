#include "channel/context.h"

#include <cstddef>
#include <cstring>

namespace eis {

namespace {

// The locks are statically initialised, so they exist before the first call
// of any thread and no call ever has to create them.  Every other member
// starts at zero, which is what the designated form leaves it at.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
constexpr eis_context_t kLoadedContext{.state_lock = PTHREAD_MUTEX_INITIALIZER,
                                       .enable_lock = PTHREAD_MUTEX_INITIALIZER,
                                       .wipe_lock = PTHREAD_MUTEX_INITIALIZER};
#pragma GCC diagnostic pop

// Never freed, re-initialised in place by setup.
eis_context_t g_contexts[EIS_MAX_CHANNELS] = {kLoadedContext, kLoadedContext, kLoadedContext,
                                              kLoadedContext};

// The locks are neighbours, so one gap in the wipe keeps them all.
constexpr size_t kLocksBegin = offsetof(eis_context_t, state_lock);
constexpr size_t kLocksEnd = offsetof(eis_context_t, wipe_lock) + sizeof(pthread_mutex_t);
static_assert(offsetof(eis_context_t, enable_lock) == kLocksBegin + sizeof(pthread_mutex_t));
static_assert(offsetof(eis_context_t, wipe_lock) == kLocksBegin + 2 * sizeof(pthread_mutex_t));

}  // namespace

eis_context_t *channel_context(uint32_t channel) {
    return channel < EIS_MAX_CHANNELS ? &g_contexts[channel] : nullptr;
}

void fill_channel_context(eis_context_t &ctx, uint8_t byte) {
    auto *bytes = reinterpret_cast<unsigned char *>(&ctx);
    std::memset(bytes, byte, kLocksBegin);
    std::memset(bytes + kLocksEnd, byte, sizeof ctx - kLocksEnd);
}

}  // namespace eis
