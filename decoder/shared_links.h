// Row links built by several threads at once: each part of the last column
// is counted, then, once every count is in, filled, by whichever thread
// takes it.
#pragma once
#include <atomic>
#include <cstdint>

namespace zavex {

class SharedLinks {
public:
    static constexpr int kParts = 4;

    // Prepares the links of ll[0..last] into `links` (the arguments of
    // buildLinks); the counting phase is open.
    void begin(const uint8_t* ll, int32_t last, uint32_t* links);
    // Whether the phase under way has parts no thread has taken yet.
    bool partsLeft() const { return nextPart_.load(std::memory_order_relaxed) < kParts; }
    // Takes parts of the phase under way until none is left.
    void takeParts();
    // Once every part counted, and every thread that took one has
    // synchronised with this one (through a lock): opens the filling phase.
    void startFilling();

private:
    int32_t partStart(int k) const { return int32_t(int64_t(rows_) * k / kParts); }

    const uint8_t* ll_ = nullptr;
    uint32_t* links_ = nullptr;
    int32_t rows_ = 0;
    bool filling_ = false;
    uint32_t counts_[kParts][256] = {};  // by part: its counts, then its first rows
    alignas(128) std::atomic<int> nextPart_{kParts};
    char pad_[128 - sizeof(std::atomic<int>)] = {};
};

}  // namespace zavex
