// Row links built by two threads at once: the lower half of the last column
// from each byte's first row up, the upper half from each byte's last row
// down, so that neither half waits for counts of the other.
#pragma once
#include <atomic>
#include <cstdint>

namespace zavex {

class SharedLinks {
public:
    static constexpr int kParts = 2;

    // Prepares the links of ll[0..last] into `links` (the arguments of
    // buildLinks).
    void begin(const uint8_t* ll, int32_t last, const uint32_t (&counts)[256], uint32_t* links);
    // Whether a half is left that no thread has taken yet.
    bool partsLeft() const { return nextPart_.load(std::memory_order_relaxed) < kParts; }
    // Takes halves until none is left.
    void takeParts();

private:
    const uint8_t* ll_ = nullptr;
    uint32_t* links_ = nullptr;
    int32_t rows_ = 0;
    uint32_t first_[256] = {};  // each byte's first row, for the lower half
    uint32_t end_[256] = {};    // the row after each byte's last, for the upper half
    alignas(128) std::atomic<int> nextPart_{kParts};
    [[maybe_unused]] char pad_[128 - sizeof(std::atomic<int>)] = {};
};

}  // namespace zavex
