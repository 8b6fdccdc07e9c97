// Interrupts (SIGINT, SIGTERM, SIGHUP) are taken by the main thread only:
// its handler removes the file being written, whose name the main thread
// sets, so no other thread may run the handler while that name changes.
// Every thread the programs start is therefore started with the three
// signals blocked (and, on the way, the exception unwinder is readied for
// threads: unwinder_ready.h).
#pragma once
#include <signal.h>

namespace zavex {

// While it lives, the calling thread blocks the interrupt signals, so a
// thread started meanwhile (pthread_create, std::thread, std::async)
// begins with them blocked. The caller's mask comes back at the end, and an
// interrupt that arrived meanwhile is taken then.
class InterruptsBlockedForNewThreads {
public:
    InterruptsBlockedForNewThreads();
    ~InterruptsBlockedForNewThreads();
    InterruptsBlockedForNewThreads(const InterruptsBlockedForNewThreads&) = delete;
    InterruptsBlockedForNewThreads& operator=(const InterruptsBlockedForNewThreads&) = delete;

private:
    sigset_t saved_;
};

// Whether the calling thread blocks all three interrupt signals.
bool interrupts_blocked_here();

}  // namespace zavex
