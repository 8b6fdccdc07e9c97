/*
 * Draws a progress line from a thread of its own, which wakes every 250 ms until finish() stops
 * it. Callers only add to an atomic counter; the mutex and condition variable serve the stop flag.
 */
#include "progress.h"

#include <chrono>
#include <cstdio>

#include "thread_signals.h"

namespace zavex {
namespace {
int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
}  // namespace

ProgressMeter::ProgressMeter(bool enabled, uint64_t total_bytes) : enabled_(enabled), total_(total_bytes) {
    start_ms_ = now_ms();
    if (!enabled_) return;
    const InterruptsBlockedForNewThreads blocked;
    thread_ = std::thread([this] { run(); });
}

ProgressMeter::~ProgressMeter() { finish(); }

void ProgressMeter::finish() {
    // True for a disabled meter and after an earlier finish(), so the destructor can call it
    // again. The join comes before the last draw so that no later redraw brings the line back.
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
    draw(true);
}

void ProgressMeter::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(250), [this] { return stop_; })) draw(false);
}

void ProgressMeter::draw(bool last) {
    if (last) {
        std::fprintf(stderr, "\r\033[K");
        std::fflush(stderr);
        return;
    }
    const uint64_t done = done_.load(std::memory_order_relaxed);
    const double seconds = double(now_ms() - start_ms_) / 1000.0;
    const double rate = seconds > 0 ? double(done) / seconds : 0;
    // 300 of 900 MB done in 10 s is 30 MB/s, which leaves 20 s.
    const double left = rate > 0 && total_ > done ? double(total_ - done) / rate : 0;
    std::fprintf(stderr, "\r\033[K%6.1f of %.1f MB  %5.1f MB/s  %3d s left", double(done) / 1e6, double(total_) / 1e6,
                 rate / 1e6, int(left + 0.5));
    std::fflush(stderr);
}

}  // namespace zavex
