// The channel's frame worker: one thread per open channel that turns each
// frame's gyro batch into a warp command.
//
// Per frame: fetch the batch, apply its frame information, filter every
// sample into angles, select the exposure window and fill the angle samples;
// then, while the channel is enabled, compute the warp and hand it to the
// application.  Integration goes on while the channel is disabled, so the
// filters are settled when output is switched on again.  A bad frame is
// dropped and the next one fetched; the worker never stops on a bad frame:
// only close, by clearing running, ends it (or, at its start, half-grid
// threads that could not be created).
#include "worker/frame_loop.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "channel/context.h"
#include "channel/reentry.h"
#include "geometry/vcoord_threads.h"
#include "init/grid_layout.h"
#include "utils_log.h"
#include "worker/frame_checks.h"
#include "worker/input_window.h"
#include "worker/motion_filters.h"
#include "worker/statistics.h"
#include "worker/warp_command.h"

namespace eis {

namespace {

constexpr const char *kWorkerName = "generate_warp_vector";
constexpr useconds_t FETCH_RETRY_US = 100;
constexpr uint32_t BOTH_REQ = VCOORD_TOP_HALF_REQ | VCOORD_BOT_HALF_REQ;
constexpr uint32_t BOTH_ENDED = VCOORD_TOP_HALF_ENDED | VCOORD_BOT_HALF_ENDED;

bool half_thread_ended(const eis_context_t &ctx) {
    return (shared_load(ctx.vcoord_flags, std::memory_order_acquire) & BOTH_ENDED) != 0;
}

// Joins a half-grid thread if it exists; the handle is cleared only when the
// join succeeded.  Returns the join result (0 when there was nothing to join).
int join_half(pthread_t &handle) {
    if (handle == pthread_t{}) return 0;
    const int rc = pthread_join(handle, nullptr);
    if (rc == 0) handle = pthread_t{};
    return rc;
}

// Starts the two half-grid threads.  On failure the thread that did start is
// joined again, which returns only once close has cleared running.
bool start_half_threads(eis_context_t &ctx) {
    int rc_top = pthread_create(&ctx.th_id_top_half, nullptr, thread_top_half_vcoord, &ctx);
    if (rc_top != 0) ctx.th_id_top_half = pthread_t{};
    int rc_bot = pthread_create(&ctx.th_id_bot_half, nullptr, thread_bottom_half_vcoord, &ctx);
    if (rc_bot != 0) ctx.th_id_bot_half = pthread_t{};

    if (rc_top == 0 && rc_bot == 0) {
        log_debug("thread_generate_warp_vector",
                  "Channel %d: Create calc_vcoord threads successfully.\n",
                  static_cast<int>(ctx.channel_id));
        // Linux keeps at most 15 characters of a thread name.
        pthread_setname_np(ctx.th_id_top_half, "top_half_vcoord");
        pthread_setname_np(ctx.th_id_bot_half, "bottom_half_vco");
        return true;
    }

    errno = rc_top != 0 ? rc_top : rc_bot;
    std::perror("pthread_create calc_vcoord threads failed\n");
    join_half(ctx.th_id_top_half);
    join_half(ctx.th_id_bot_half);
    return false;
}

// The enabled bit is read once per frame, under the lock that guards its
// writes.  Returns the reason the frame gets no warp step, or DROP_REASONS
// when it does.
frame_drop warp_wanted(eis_context_t &ctx, uint32_t calc_mode) {
    pthread_mutex_lock(&ctx.enable_lock);
    const uint32_t state = shared_load(ctx.state_flags, std::memory_order_acquire);
    pthread_mutex_unlock(&ctx.enable_lock);
    if ((state & STATE_ENABLED) == 0) return DROP_DISABLED;
    if (calc_mode == EIS_WARP_CALC_WORKER) return DROP_REASONS;
    if (calc_mode != EIS_WARP_CALC_HALF_GRID_THREADS) return DROP_NO_WARP_MODE;
    return half_thread_ended(ctx) ? DROP_HALF_GRID_IDLE : DROP_REASONS;
}

// is_eis_data_ready refuses a frame for its sensor mode or for its sample
// count; the sensor mode is fixed at set-up, so it tells the two apart.
frame_drop readiness_drop(const eis_context_t &ctx) {
    return (ctx.sensor_mode & 0x7u) > EIS_SENSOR_ROLLING_SHUTTER_DOL_HDR ? DROP_SENSOR_MODE
                                                                         : DROP_SAMPLE_COUNT;
}

void run_frames(eis_context_t &ctx, uint32_t calc_mode) {
    const bool threaded = calc_mode == EIS_WARP_CALC_HALF_GRID_THREADS;
    frame_checks_t checks{};
    while (is_running(ctx)) {
        if (get_rt_eis_param(ctx) != 0) {
            usleep(FETCH_RETRY_US);
            continue;
        }
        // From here every path counts the frame's outcome exactly once: a
        // drop below, or sent / dropped inside send_eis_warp_cmd.
        count_frame_event(ctx.frame_counters.delivered);
        check_delivered_frame(ctx, checks);
        // Until both new half-grid threads have announced themselves, and
        // again once close has stopped them, there is nobody to compute the
        // vertical grid.
        if (threaded && half_thread_ended(ctx)) {
            count_drop(ctx, DROP_HALF_GRID_IDLE);
            continue;
        }

        filter_frame_samples(ctx);
        if (is_eis_data_ready(ctx) != 0) {
            count_drop(ctx, readiness_drop(ctx));
            continue;
        }
        const frame_drop why =
            update_angle_param(ctx) != 0 ? DROP_TOO_FEW_SAMPLES : warp_wanted(ctx, calc_mode);
        if (why != DROP_REASONS) {
            // This frame sends nothing, so whatever its window named is
            // still free for the next delayed frame to name.
            ctx.prev_frame_named = 0;
            if (why == DROP_DISABLED) note_disabled_drop(ctx, checks);
            count_drop(ctx, why);
            continue;
        }

        do_eis(ctx);
        if (!is_running(ctx)) {
            count_drop(ctx, DROP_CLOSING);
            break;
        }
        send_eis_warp_cmd(ctx);
    }
}

void join_half_threads_at_exit(eis_context_t &ctx) {
    // The bottom-half thread is always joined first.
    pthread_t bot = ctx.th_id_bot_half;
    if (const int rc = join_half(ctx.th_id_bot_half); rc != 0) {
        std::printf("Read thread th_id_bot_half %ld exit code = %d\n", static_cast<long>(bot), rc);
        std::fflush(stdout);
    }
    pthread_t top = ctx.th_id_top_half;
    if (const int rc = join_half(ctx.th_id_top_half); rc != 0) {
        std::printf("Read thread th_id_top_half %ld exit code = %d\n", static_cast<long>(top), rc);
        std::fflush(stdout);
    }
}

}  // namespace

void *thread_generate_warp_vector(void *arg) {
    auto &ctx = *static_cast<eis_context_t *>(arg);
    const int ch = static_cast<int>(ctx.channel_id);
    // All the application runs on this thread is a callback of the channel:
    // a close of the channel from there would join this very thread.
    callback_scope in_callback(ctx.channel_id);
    log_debug("thread_generate_warp_vector", "Channel %d: %s start!\n", ch, kWorkerName);

    // Every open starts from identity tables, and with no previous frame to
    // correct: the batch kept from before the close belongs to another
    // session.
    reset_warp_tables(ctx);
    ctx.prev_frame_pts = 0;
    // Requests left over from a close belong to the previous threads; the
    // ended bits stay until the new threads clear their own.
    shared_fetch_and(ctx.vcoord_flags, ~BOTH_REQ);

    const uint32_t calc_mode = warp_calc_mode_of(ctx);
    const bool started = calc_mode != EIS_WARP_CALC_HALF_GRID_THREADS || start_half_threads(ctx);
    if (started) run_frames(ctx, calc_mode);

    if (calc_mode == EIS_WARP_CALC_HALF_GRID_THREADS) join_half_threads_at_exit(ctx);
    log_debug("thread_generate_warp_vector", "Channel %d: %s end!\n", ch, kWorkerName);
    return nullptr;
}

}  // namespace eis
