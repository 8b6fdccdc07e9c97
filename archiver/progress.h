// A progress line on standard error while an archive is made.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace zavex {

class ProgressMeter {
public:
    // Shows nothing unless `enabled` (standard error is a terminal and the
    // user did not ask for quiet).
    ProgressMeter(bool enabled, uint64_t total_bytes);
    ~ProgressMeter();
    ProgressMeter(const ProgressMeter&) = delete;
    ProgressMeter& operator=(const ProgressMeter&) = delete;

    void add(uint64_t bytes) { done_.fetch_add(bytes, std::memory_order_relaxed); }
    // Clears the line so that other messages start on a clean line.
    void finish();

private:
    void run();
    void draw(bool last);

    const bool enabled_;
    const uint64_t total_;
    std::atomic<uint64_t> done_{0};
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
    int64_t start_ms_ = 0;
};

}  // namespace zavex
