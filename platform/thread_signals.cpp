/*
 * Relies on a new thread inheriting the signal mask of the thread that creates it: the constructor
 * blocks the signals in the caller and the destructor puts the saved mask back, so the guard must
 * be destroyed on the thread that made it.
 */
#include "thread_signals.h"

#include <pthread.h>

#include "unwinder_ready.h"

namespace zavex {
namespace {

sigset_t interrupt_signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

}  // namespace

InterruptsBlockedForNewThreads::InterruptsBlockedForNewThreads() {
    // Every thread is started in here, so the unwinder is readied here too.
    ready_unwinder_for_threads();
    const sigset_t set = interrupt_signals();
    pthread_sigmask(SIG_BLOCK, &set, &saved_);
}

// Restores the whole saved mask instead of unblocking three signals, so nested guards and signals
// the caller had already blocked keep working.
InterruptsBlockedForNewThreads::~InterruptsBlockedForNewThreads() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

bool interrupts_blocked_here() {
    sigset_t current;
    if (pthread_sigmask(SIG_BLOCK, nullptr, &current) != 0) return false;
    return sigismember(&current, SIGINT) == 1 && sigismember(&current, SIGTERM) == 1 &&
           sigismember(&current, SIGHUP) == 1;
}

}  // namespace zavex
