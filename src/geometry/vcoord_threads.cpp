// The two half-grid threads and their hand-shake with the frame worker.
//
// The vertical grid is the most expensive per-frame computation, so in the
// threaded calculation mode its upper and lower bands run on two threads
// while the worker waits.  All co-ordination goes through single-bit atomic
// updates of vcoord_flags: the worker sets both request bits in one update
// (release, publishing the angle samples), each thread clears its own bit
// when its band is done (release, publishing its rows and result record), and
// the worker reads the results only after it has seen both bits clear
// (acquire).
//
// Waiting sleeps on the flag word itself (a futex): an idle half-grid thread
// sleeps until the word changes, which happens only when the worker requests
// a band or close marks the threads ended, so an open channel between frames
// costs no wake-up at all; every change of the word from either side is
// followed by a wake-up of the waiters.  The worker's wait for the bands is
// bounded all the same, so a stand-in that clears the request bits without a
// wake-up is still seen.
#include "geometry/vcoord_threads.h"

#include <unistd.h>

#include <climits>
#include <ctime>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

#include "geometry/vcoord_band.h"
#include "utils_log.h"

namespace eis {

namespace {

#if !defined(__linux__)
// Poll period of a platform without futexes.
constexpr useconds_t POLL_US = 100;
#endif
// Longest single sleep of the worker while the bands are computed.
constexpr long WORKER_WAIT_NS = 1000000;
constexpr uint32_t BOTH_REQ = VCOORD_TOP_HALF_REQ | VCOORD_BOT_HALF_REQ;
constexpr uint32_t BOTH_ENDED = VCOORD_TOP_HALF_ENDED | VCOORD_BOT_HALF_ENDED;

struct half_t {
    const char *func;      // step name of the thread's messages
    const char *log_name;  // name printed in them
    uint32_t req;
    uint32_t ended;
    int band;
    eis_window_t eis_context_t::*area;
};

constexpr half_t TOP_HALF = {
    "thread_top_half_vcoord", "top_half_vcoord", VCOORD_TOP_HALF_REQ,
    VCOORD_TOP_HALF_ENDED,    BAND_TOP,          &eis_context_t::top_half_area};
constexpr half_t BOTTOM_HALF = {
    "thread_bottom_half_vcoord", "bottom_half_vcoord", VCOORD_BOT_HALF_REQ,
    VCOORD_BOT_HALF_ENDED,       BAND_BOTTOM,          &eis_context_t::bot_half_area};

// Sleeps while the word still holds `seen` (returns at once otherwise), until
// woken or, with a bound, until it has passed.  Without futexes the thread
// polls.
void wait_for_change(uint32_t &word, uint32_t seen, long bound_ns) {
#if defined(__linux__)
    const timespec bound{0, bound_ns};
    syscall(SYS_futex, &word, FUTEX_WAIT_PRIVATE, seen, bound_ns > 0 ? &bound : nullptr, nullptr,
            0);
#else
    (void)word;
    (void)seen;
    (void)bound_ns;
    usleep(POLL_US);
#endif
}

void wake_all(uint32_t &word) {
#if defined(__linux__)
    syscall(SYS_futex, &word, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
#else
    (void)word;
#endif
}

void *run_half(eis_context_t &ctx, const half_t &half) {
    const int ch = static_cast<int>(ctx.channel_id);
    log_debug(half.func, "Channel %d %s begin!\n", ch, half.log_name);
    shared_fetch_and(ctx.vcoord_flags, ~half.ended);

    eis_window_t &area = ctx.*half.area;

    for (;;) {
        // The word is read before running is tested, and the thread sleeps
        // only while the word still holds what it read.  Close clears running
        // first and then changes the word (it sets this thread's ended bit,
        // which is clear while the thread is in this loop): either the test
        // below sees running clear, or the word read here predates close's
        // change and the sleep ends at once.  Tested the other way round, a
        // close falling between the test and the read would leave the thread
        // asleep on the new word, with close's wake-up already gone.
        const uint32_t flags = shared_load(ctx.vcoord_flags, std::memory_order_acquire);
        if (!is_running(ctx)) break;
        if ((flags & half.req) != 0) {
            // The mapping follows the frame's lens-correction bit, read after
            // the request like every other input of the band: the worker's
            // horizontal pass and the whole-grid mode read the same bit of
            // the same frame, so a switch through rt_param changes all of
            // them at once.
            if (ldc_enabled(ctx))
                map_grid_rows(ctx, area, half.band);
            else
                calc_vcoord(ctx, area, half.band);
            shared_fetch_and(ctx.vcoord_flags, ~half.req, std::memory_order_release);
            wake_all(ctx.vcoord_flags);
            continue;
        }
        wait_for_change(ctx.vcoord_flags, flags, 0);
    }

    log_debug(half.func, "Channel %d %s end!\n", ch, half.log_name);
    shared_fetch_or(ctx.vcoord_flags, half.ended, std::memory_order_release);
    return nullptr;
}

}  // namespace

void *thread_top_half_vcoord(void *arg) {
    return run_half(*static_cast<eis_context_t *>(arg), TOP_HALF);
}

void *thread_bottom_half_vcoord(void *arg) {
    return run_half(*static_cast<eis_context_t *>(arg), BOTTOM_HALF);
}

bool request_half_vcoord(eis_context_t &ctx) {
    shared_fetch_or(ctx.vcoord_flags, BOTH_REQ, std::memory_order_acq_rel);
    wake_all(ctx.vcoord_flags);
    uint32_t flags;
    for (;;) {
        flags = shared_load(ctx.vcoord_flags, std::memory_order_acquire);
        if ((flags & VCOORD_TOP_HALF_ENDED) != 0) return false;
        if ((flags & BOTH_REQ) == 0) break;
        wait_for_change(ctx.vcoord_flags, flags, WORKER_WAIT_NS);
    }
    // Close clears the request bits itself, and it clears running before it
    // touches the flag word; so request bits seen clear while running is
    // still set were cleared by the threads, whose bands are then complete.
    return (flags & BOTH_ENDED) == 0 && is_running(ctx);
}

void release_half_grid_threads(eis_context_t &ctx) {
    std::atomic_ref<uint32_t> flags(ctx.vcoord_flags);
    uint32_t old = flags.load(std::memory_order_relaxed);
    uint32_t next;
    do {
        next = (old & ~BOTH_REQ) | BOTH_ENDED;
    } while (!flags.compare_exchange_weak(old, next, std::memory_order_acq_rel,
                                          std::memory_order_relaxed));
    wake_all(ctx.vcoord_flags);
}

}  // namespace eis
