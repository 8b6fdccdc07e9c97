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
        if (pendingCount_ >= 32) putWord();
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
    // The oldest 32 pending bits go to the buffer as four bytes.
    void putWord() {
        pendingCount_ -= 32;
        const uint32_t word = uint32_t(pending_ >> pendingCount_);
        if (used_ + 4 > kChunk) drain();
        uint8_t* out = buffer_.data() + used_;
        out[0] = uint8_t(word >> 24);
        out[1] = uint8_t(word >> 16);
        out[2] = uint8_t(word >> 8);
        out[3] = uint8_t(word);
        used_ += 4;
    }
    void drain();

    static constexpr size_t kChunk = 1 << 16;

    WriteFn write_;
    std::vector<uint8_t> buffer_;  // kChunk bytes, the first used_ of them filled
    size_t used_ = 0;
    uint64_t pending_ = 0;  // the low pendingCount_ (below 32) bits are not in the buffer yet
    int pendingCount_ = 0;
    uint64_t bytesWritten_ = 0;
};

}  // namespace zavex
