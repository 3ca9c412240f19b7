// Placeholder until the frame loop is built: waits for running to clear.
#include "worker/frame_loop.h"

#include <unistd.h>

#include "api/context.h"

namespace eis {
void *thread_generate_warp_vector(void *arg) {
    auto *ctx = static_cast<eis_context_t *>(arg);
    while (is_running(*ctx)) usleep(100);
    return nullptr;
}
}  // namespace eis
