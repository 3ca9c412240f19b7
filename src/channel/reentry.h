// Calls that the application makes from inside one of a channel's callbacks.
//
// Everything the application runs on a worker thread is a callback of that
// worker's channel, and the restore at close calls func_apply_frame_sync on
// the closing thread while it holds the channel's state_lock.  Such a thread
// must not wait for that lock or for that worker: the close that holds the
// lock may be waiting for this very thread, and a thread cannot join itself.
// The thread therefore carries the set of channels whose callback it is
// inside, and the operations that would wait ask it first.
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
// reads or stores part of it: holds state_lock, which every setup holds.  A
// thread inside a callback of the channel takes nothing: no setup can run
// while the channel's worker lives or its restore is under way, and the lock
// may be held by this very thread or by a close waiting for it.
class setup_exclusion {
public:
    setup_exclusion(eis_context_t &ctx, uint32_t channel);
    ~setup_exclusion();
    setup_exclusion(const setup_exclusion &) = delete;
    setup_exclusion &operator=(const setup_exclusion &) = delete;

private:
    pthread_mutex_t *held_;
};

}  // namespace eis

#endif
