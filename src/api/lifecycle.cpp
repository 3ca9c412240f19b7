// The exported life-cycle operations of a channel: setup, user context,
// open, enable and close, with their channel-0 forms.
//
// Locks: state_lock serialises setup, open and close (the rebuild of the
// context, start and stop of the worker, the restore at close), so these may
// be called on one channel from any number of threads at once; enable_lock
// guards every write of the state word outside them.  Setup and close take
// enable_lock while holding state_lock; nothing takes them in the other
// order.  wipe_lock is held by setup around the wipe and rebuild alone and
// by the queries around their reads: close holds state_lock across the join
// and the full-view callback, and a query that waited for it could wait for
// ever on a thread that the worker or that callback is waiting for.  All
// three live as long as the process (channel/context.h).
//
// Setup, open and close of a channel are refused inside that channel's own
// callbacks (channel/reentry.h): each would wait for the lock held around the
// restore at close, or for the worker that is making the call.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdio>

#include "api/channel_log.h"
#include "api/close_restore.h"
#include "api/setup_log.h"
#include "api/validation.h"
#include "channel/context.h"
#include "channel/reentry.h"
#include "geometry/vcoord_threads.h"
#include "eis.h"
#include "init/init_sequence.h"
#include "worker/frame_loop.h"

namespace eis {

namespace {

// Linux keeps 15 characters of a thread name.
constexpr const char *kWorkerThreadName = "generate_warp_v";

// Close waits this long first, so a frame the application is still handing
// over settles before the worker is stopped.
constexpr useconds_t CLOSE_SETTLE_US = 10000;

// A callback of the channel asking to set it up, open or close it would wait
// for itself; it gets -2 at once.  verb names the operation in the message.
bool refused_in_callback(const char *func, uint32_t channel, const char *verb) {
    if (!in_callback_of(channel)) return false;
    log_error(func, "Channel %d: Cannot %s EIS from a callback of this channel.\n",
              static_cast<int>(channel), verb);
    return true;
}

// Steps shared by eis_setup_mc and eis_setup.  func names the exported
// function in every message.
int setup_channel(const char *func, uint32_t channel, const eis_setup_t *setup,
                  bool single_channel_form, bool deprecated_given) {
    if (refused_in_callback(func, channel, "setup")) return EIS_ERR_STATE;
    eis_context_t &ctx = *channel_context(channel);
    // Held throughout: no open can start a worker between the running test
    // and the rebuild, and no close reads a half-built context.
    mutex_guard state(ctx.state_lock);
    if (is_running(ctx)) {
        log_error(func, "Cannot setup EIS when it is running.\n");
        return EIS_ERR_STATE;
    }
    if (deprecated_given)
        log_info(func, "eis_apply_warp_func_t and eis_get_stat_func_t have been deprecated.\n");

    if (check_eis_setup(channel, setup) != 0) return EIS_ERR_ARG;

    {
        // enable writes the state word under enable_lock alone; the queries
        // read and store under wipe_lock alone.
        mutex_guard enable(ctx.enable_lock);
        mutex_guard wipe(ctx.wipe_lock);
        // init_eis wipes the context first: a failure leaves the channel
        // Empty even if an earlier setup had succeeded.
        if (init_eis(channel, setup) != 0) return EIS_ERR_STATE;
        shared_fetch_or(ctx.state_flags, STATE_SET_UP, std::memory_order_release);
    }
    log_setup_record(func, channel, *setup, single_channel_form);
    return EIS_OK;
}

// Called with state_lock held.
void stop_worker(uint32_t channel, eis_context_t &ctx) {
    pthread_mutex_lock(&ctx.enable_lock);
    shared_fetch_and(ctx.state_flags, ~STATE_ENABLED, std::memory_order_release);
    pthread_mutex_unlock(&ctx.enable_lock);

    shared_fetch_and(ctx.state_flags, ~STATE_RUNNING, std::memory_order_release);

    if (warp_calc_mode_of(ctx) == EIS_WARP_CALC_HALF_GRID_THREADS) release_half_grid_threads(ctx);

    // A failed join keeps the handle: the thread may still exist.
    if (ctx.worker_thread != pthread_t{} && pthread_join(ctx.worker_thread, nullptr) == 0)
        ctx.worker_thread = pthread_t{};
    log_info("eis_close_mc", "Close EIS for channel %d.\n", static_cast<int>(channel));
}

}  // namespace

}  // namespace eis

using namespace eis;

extern "C" EIS_API int eis_setup_mc(uint32_t channel, const eis_setup_t *setup) {
    if (!channel_is_valid("eis_setup_mc", channel)) return EIS_ERR_ARG;
    return setup_channel("eis_setup_mc", channel, setup, false, false);
}

extern "C" EIS_API int eis_setup(const eis_setup_t *setup, void *deprecated_apply_warp,
                                 void *deprecated_get_stat) {
    return setup_channel("eis_setup", 0, setup, true,
                         deprecated_apply_warp != nullptr || deprecated_get_stat != nullptr);
}

extern "C" EIS_API int eis_setup_user_context(uint32_t channel, const eis_user_context_t *user) {
    constexpr const char *func = "eis_setup_user_context";
    if (!channel_is_valid(func, channel)) return EIS_ERR_ARG;
    if (user == nullptr) {
        log_error(func, "user_context ptr is NULL.\n");
        return EIS_ERR_ARG;
    }
    // A refused record is not stored: the callbacks keep receiving the
    // pdata registered before, never a NULL the application did not mean to
    // hand over.
    if (user->pdata == nullptr) {
        log_error(func, "user_context pdata ptr NULL.\n");
        return EIS_ERR_ARG;
    }
    // The worker reads pdata every frame, possibly right now: the pointer is
    // one atomic store.  The reserved bytes, which the library never reads,
    // are stored one at a time as well, so no reader of the record ever
    // meets a plain store.
    eis_context_t &ctx = *channel_context(channel);
    setup_exclusion no_setup(ctx);
    for (size_t i = 0; i < sizeof user->reserved; ++i)
        shared_store(ctx.user_context.reserved[i], user->reserved[i]);
    shared_store(ctx.user_context.pdata, user->pdata, std::memory_order_release);
    return EIS_OK;
}

extern "C" EIS_API int eis_open_mc(uint32_t channel) {
    constexpr const char *func = "eis_open_mc";
    if (!channel_is_valid(func, channel)) return EIS_ERR_ARG;
    if (refused_in_callback(func, channel, "open")) return EIS_ERR_STATE;
    eis_context_t &ctx = *channel_context(channel);
    mutex_guard state(ctx.state_lock);
    if (!is_set_up(ctx)) {
        log_error(func, "EIS has not be setup for channel %d.\n", static_cast<int>(channel));
        return EIS_ERR_STATE;
    }
    if (is_running(ctx)) return EIS_OK;

    // running is set before the worker exists: the worker loops while it is.
    shared_fetch_or(ctx.state_flags, STATE_RUNNING, std::memory_order_release);
    pthread_t thread{};
    const int rc = pthread_create(&thread, nullptr, thread_generate_warp_vector, &ctx);
    if (rc != 0) {
        // pthread_create reports through its result, perror through errno.
        errno = rc;
        std::perror("pthread_create");
        shared_fetch_and(ctx.state_flags, ~STATE_RUNNING, std::memory_order_release);
        ctx.worker_thread = pthread_t{};
        return EIS_ERR_STATE;
    }
    ctx.worker_thread = thread;
    log_info(func, "Open EIS for channel %d.\n", static_cast<int>(channel));
    pthread_setname_np(thread, kWorkerThreadName);
    return EIS_OK;
}

extern "C" EIS_API int eis_open(void) { return eis_open_mc(0); }

extern "C" EIS_API int eis_enable_mc(uint32_t channel, uint32_t enable) {
    if (!channel_is_valid("eis_enable_mc", channel)) return EIS_ERR_ARG;
    eis_context_t &ctx = *channel_context(channel);
    // Never held around a callback or a wait, so a callback may take it too.
    mutex_guard guard(ctx.enable_lock);
    if (!is_set_up(ctx)) return EIS_ERR_STATE;
    if ((enable & 1u) != 0)
        shared_fetch_or(ctx.state_flags, STATE_ENABLED, std::memory_order_release);
    else
        shared_fetch_and(ctx.state_flags, ~STATE_ENABLED, std::memory_order_release);
    return EIS_OK;
}

extern "C" EIS_API int eis_enable(uint32_t enable) { return eis_enable_mc(0, enable); }

extern "C" EIS_API int eis_close_mc(uint32_t channel) {
    constexpr const char *func = "eis_close_mc";
    if (!channel_is_valid(func, channel)) return EIS_ERR_ARG;
    if (refused_in_callback(func, channel, "close")) return EIS_ERR_STATE;
    usleep(CLOSE_SETTLE_US);
    eis_context_t &ctx = *channel_context(channel);
    mutex_guard state(ctx.state_lock);
    if (!is_set_up(ctx)) {
        log_error(func, "EIS not inited for channel 0.\n");
        return EIS_ERR_STATE;
    }
    if (is_running(ctx)) stop_worker(channel, ctx);

    // No worker is alive now, so rt_param is stable; the application may
    // have changed this bit per frame.
    if ((shared_load(ctx.rt_param.rt_flags) & EIS_RT_RESTORE_VIN_FOV_AT_CLOSE) != 0)
        return do_restore_vin_fov_at_close(ctx);
    return EIS_OK;
}

extern "C" EIS_API int eis_close(void) { return eis_close_mc(0); }
