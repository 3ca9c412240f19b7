#include "channel/reentry.h"

namespace eis {

namespace {
// Bit c set while the thread is inside a callback of channel c.
thread_local uint32_t t_callback_channels = 0;
}  // namespace

callback_scope::callback_scope(uint32_t channel) : saved_(t_callback_channels) {
    t_callback_channels |= 1u << channel;
}

callback_scope::~callback_scope() { t_callback_channels = saved_; }

bool in_callback_of(uint32_t channel) { return (t_callback_channels & (1u << channel)) != 0; }

}  // namespace eis
