/*
 * Counts finished bytes in an atomic, from which a separate thread works out the rate and the time
 * left. The meter's own mutex and condition guard the stop flag and wake the thread early; a
 * process-wide mutex guards the terminal line, which drawing and pausing share. The thread takes
 * the line mutex while it holds the meter's, so code that holds the line mutex must not go on to
 * take the meter's.
 */
#include "progress_line.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

#include "thread_signals.h"

namespace zavex {
namespace {

// One terminal line for the whole process: what draws it and what pauses it
// take turns.
pthread_mutex_t line_mutex = PTHREAD_MUTEX_INITIALIZER;
// Pauses nest: drawing resumes only when the count is back at 0. Guarded by `line_mutex`, as
// `line_shown` is.
int pauses = 0;
bool line_shown = false;

int64_t now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Clears the line shown; the caller holds `line_mutex`.
void clear_line() {
    if (!line_shown) return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    line_shown = false;
}

}  // namespace

ProgressMeter::ProgressMeter(bool enabled, uint64_t total_bytes) : total_(total_bytes) {
    start_ms_ = now_ms();
    if (!enabled) return;
    const InterruptsBlockedForNewThreads blocked;
    // If the thread cannot be started, `running_` stays false: no line is drawn and finish() has
    // nothing to join.
    running_ = pthread_create(
                   &thread_, nullptr,
                   [](void* self) -> void* {
                       static_cast<ProgressMeter*>(self)->run();
                       return nullptr;
                   },
                   this) == 0;
}

ProgressMeter::~ProgressMeter() { finish(); }

void ProgressMeter::finish() {
    if (!running_) return;
    pthread_mutex_lock(&mutex_);
    stop_ = true;
    pthread_cond_broadcast(&wake_);
    pthread_mutex_unlock(&mutex_);
    // The thread needs `mutex_` to wake and see `stop_`, so it is released before the join.
    // Clearing the line comes after the join, when this meter can no longer redraw it.
    pthread_join(thread_, nullptr);
    running_ = false;
    pthread_mutex_lock(&line_mutex);
    clear_line();
    pthread_mutex_unlock(&line_mutex);
}

// Redraws every quarter of a second until finish().
void ProgressMeter::run() {
    pthread_mutex_lock(&mutex_);
    while (!stop_) {
        timespec until;
        clock_gettime(CLOCK_REALTIME, &until);
        until.tv_nsec += 250 * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_nsec -= 1000000000L;
            ++until.tv_sec;
        }
        if (pthread_cond_timedwait(&wake_, &mutex_, &until) == ETIMEDOUT && !stop_) draw();
    }
    pthread_mutex_unlock(&mutex_);
}

void ProgressMeter::draw() {
    const uint64_t done = done_.load(std::memory_order_relaxed);
    const double seconds = double(now_ms() - start_ms_) / 1000.0;
    const double rate = seconds > 0 ? double(done) / seconds : 0;
    // With 30 of 120 MB done in 10 s, the rate is 3 MB/s and the other 90 MB take 30 s. When
    // `done` has passed the total, the test avoids an unsigned wrap-around and gives 0.
    const double left = rate > 0 && total_ > done ? double(total_ - done) / rate : 0;
    pthread_mutex_lock(&line_mutex);
    if (pauses == 0) {
        std::fprintf(stderr, "\r\033[K%6.1f of %.1f MB  %5.1f MB/s  %3d s left", double(done) / 1e6,
                     double(total_) / 1e6, rate / 1e6, int(left + 0.5));
        std::fflush(stderr);
        line_shown = true;
    }
    pthread_mutex_unlock(&line_mutex);
}

ProgressPause::ProgressPause() {
    pthread_mutex_lock(&line_mutex);
    ++pauses;
    clear_line();
    pthread_mutex_unlock(&line_mutex);
}

ProgressPause::~ProgressPause() {
    pthread_mutex_lock(&line_mutex);
    --pauses;
    pthread_mutex_unlock(&line_mutex);
}

}  // namespace zavex
