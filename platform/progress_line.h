// A progress line on standard error (done/total, rate, time left), redrawn
// every quarter of a second by a thread of its own while zavex makes an
// archive, or while either program writes members or zavex tests them; it
// is cleared at the end. Both programs draw it only on a terminal, and only
// they do: the extraction library counts bytes (MemberProgress) and draws
// nothing.
#pragma once
#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace zavex {

class ProgressMeter {
public:
    // Shows nothing unless `enabled`: the caller decides, from whether
    // standard error is a terminal and from its options (zavex: not with
    // -q; the archive program: not with -v or -l, nor with -s onto a
    // terminal).
    ProgressMeter(bool enabled, uint64_t total_bytes);
    ~ProgressMeter();
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    void add(uint64_t bytes) { done_.fetch_add(bytes, std::memory_order_relaxed); }
    // Clears the line so that other messages start on a clean line.
    void finish();

private:
    void run();
    void draw();

    const uint64_t total_;
    std::atomic<uint64_t> done_{0};
    pthread_mutex_t mutex_ = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t wake_ = PTHREAD_COND_INITIALIZER;
    bool stop_ = false;
    bool running_ = false;
    pthread_t thread_{};
    int64_t start_ms_ = 0;
};

// While one lives, no progress line is drawn and the one shown is cleared,
// so that a question stands on a clean line.
class ProgressPause {
public:
    ProgressPause();
    ~ProgressPause();
    ProgressPause(const ProgressPause&) = delete;
    ProgressPause& operator=(const ProgressPause&) = delete;
};

}  // namespace zavex
