// Calls that the application makes from inside one of a channel's callbacks.
//
// Everything the application runs on a worker thread is a callback of that
// worker's channel, and the restore at close calls func_apply_frame_sync on
// the closing thread while it holds the channel's state_lock.  Such a thread
// must not wait for that lock or for that worker: the close that holds the
// lock may be waiting for this very thread, and a thread cannot join itself.
// The thread therefore carries the set of channels whose callback it is
// inside, and setup, open and close ask it first.  The queries never wait
// for state_lock (setup_exclusion below), so they need no such test.
#ifndef EIS_CHANNEL_REENTRY_H
#define EIS_CHANNEL_REENTRY_H

#include <pthread.h>

#include <cstdint>

#include "channel/context.h"

namespace eis {

// Marks the calling thread as inside a callback of `channel` for the scope's
// life; scopes nest (a callback may close another channel, whose restore
// calls back again).
class callback_scope {
public:
    explicit callback_scope(uint32_t channel);
    ~callback_scope();
    callback_scope(const callback_scope &) = delete;
    callback_scope &operator=(const callback_scope &) = delete;

private:
    uint32_t saved_;
};

// True on a thread inside a callback of `channel`.
bool in_callback_of(uint32_t channel);

// Holds a pthread mutex for a scope.
class mutex_guard {
public:
    explicit mutex_guard(pthread_mutex_t &m) : m_(m) { pthread_mutex_lock(&m_); }
    ~mutex_guard() { pthread_mutex_unlock(&m_); }
    mutex_guard(const mutex_guard &) = delete;
    mutex_guard &operator=(const mutex_guard &) = delete;

private:
    pthread_mutex_t &m_;
};

// Keeps a setup of the channel from rewriting its context while the caller
// reads or stores part of it: holds wipe_lock, which setup holds around the
// wipe and rebuild and nowhere else.  Nobody holds it across a join, a wait or
// a callback, so the caller never waits for a close, for a worker or for an
// application thread; from inside a callback of the channel it is free at
// once, since no setup of a channel runs while its worker lives or its
// restore is under way.
class setup_exclusion {
public:
    explicit setup_exclusion(eis_context_t &ctx) : ctx_(ctx) {
        pthread_mutex_lock(&ctx_.wipe_lock);
    }
    ~setup_exclusion() { pthread_mutex_unlock(&ctx_.wipe_lock); }
    setup_exclusion(const setup_exclusion &) = delete;
    setup_exclusion &operator=(const setup_exclusion &) = delete;

private:
    eis_context_t &ctx_;
};

}  // namespace eis

#endif
