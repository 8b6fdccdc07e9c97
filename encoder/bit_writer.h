// Bit output, most significant bit of each byte first, buffered and handed
// to a write callback in chunks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zavex {

// Takes each finished chunk of output, in order.
using WriteFn = std::function<void(const uint8_t* data, size_t len)>;

class BitWriter {
public:
    explicit BitWriter(WriteFn write);

    void putBit(uint32_t bit) { putBits(bit, 1); }
    // The low `count` (0..32) bits of `value`, the highest first.
    void putBits(uint32_t value, int count) {
        if (count == 0) return;
        pending_ = (pending_ << count) | (value & (~0ull >> (64 - count)));
        pendingCount_ += count;
        while (pendingCount_ >= 8) {
            pendingCount_ -= 8;
            putByte(uint8_t(pending_ >> pendingCount_));
        }
    }
    void putOnes(uint64_t count) {
        for (; count >= 32; count -= 32) putBits(~0u, 32);
        putBits(~0u, int(count));
    }
    // Pads the last byte with zero bits and hands everything to the callback.
    void finish();

    // Bytes handed to the callback so far (all of them after finish()).
    uint64_t bytesWritten() const { return bytesWritten_; }

private:
    void putByte(uint8_t byte) {
        buffer_[used_++] = byte;
        if (used_ == kChunk) drain();
    }
    void drain();

    static constexpr size_t kChunk = 1 << 16;

    WriteFn write_;
    std::vector<uint8_t> buffer_;  // kChunk bytes, the first used_ of them filled
    size_t used_ = 0;
    uint64_t pending_ = 0;  // the low pendingCount_ bits are not yet a whole byte
    int pendingCount_ = 0;
    uint64_t bytesWritten_ = 0;
};

}  // namespace zavex
