// Starting a thread on another processor than its parent's. A thread
// started while its parent keeps busy is queued beside the parent, and the
// system moves it to an idle processor only at its next balancing: here
// that took 1.5-4 ms, against 0.2-0.3 ms for a thread started elsewhere. So
// the thread is started on the other usable processors and, once it runs,
// may run on all of them again.
#pragma once
#include <pthread.h>
#include <sched.h>

#include <atomic>

namespace zavex {

class ThreadPlacement {
public:
    ThreadPlacement() = default;
    ThreadPlacement(const ThreadPlacement&) = delete;
    ThreadPlacement& operator=(const ThreadPlacement&) = delete;

    // In the starting thread: before it starts the thread, and once the
    // thread exists.
    void prepare();
    void place(pthread_t thread);
    // First thing in the new thread.
    void started();

private:
    enum State { kCreated, kNarrowed, kStarted };
    cpu_set_t whole_{};   // the processors the thread may use
    cpu_set_t others_{};  // those, without the starting thread's
    int here_ = -1;       // the starting thread's processor
    bool useful_ = false;
    std::atomic<int> state_{kCreated};
};

}  // namespace zavex
