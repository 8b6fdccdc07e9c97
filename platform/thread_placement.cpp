#include "thread_placement.h"

namespace zavex {

void ThreadPlacement::prepare() {
    useful_ = false;
    state_.store(kCreated);
    CPU_ZERO(&whole_);
    if (sched_getaffinity(0, sizeof whole_, &whole_) != 0) return;
    here_ = sched_getcpu();
    if (here_ < 0 || here_ >= CPU_SETSIZE || !CPU_ISSET(here_, &whole_)) return;
    others_ = whole_;
    CPU_CLR(here_, &others_);
    useful_ = CPU_COUNT(&others_) > 0;
}

// The starting thread moves the new one while it waits to run; the new
// one, if it runs first beside the starting thread, moves itself. Whichever
// of the two comes second widens its processors again. A call that fails
// leaves only the placement undone, never the work.
void ThreadPlacement::place(pthread_t thread) {
    if (!useful_ || pthread_setaffinity_np(thread, sizeof others_, &others_) != 0) return;
    if (state_.exchange(kNarrowed) == kStarted) pthread_setaffinity_np(thread, sizeof whole_, &whole_);
}

void ThreadPlacement::started() {
    if (state_.exchange(kStarted) == kNarrowed) {
        sched_setaffinity(0, sizeof whole_, &whole_);
    } else if (useful_ && sched_getcpu() == here_) {
        // Leaves this processor now, and may come back later.
        if (sched_setaffinity(0, sizeof others_, &others_) == 0) sched_setaffinity(0, sizeof whole_, &whole_);
    }
}

}  // namespace zavex
