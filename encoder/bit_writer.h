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

    void putBit(uint32_t bit) {
        pending_ = uint8_t(pending_ << 1 | bit);
        if (++pendingCount_ == 8) putByte();
    }
    void putBits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) putBit((value >> i) & 1);
    }
    // Pads the last byte with zero bits and hands everything to the callback.
    void finish();

    uint64_t bytesWritten() const { return bytesWritten_; }

private:
    void putByte();
    void drain();

    WriteFn write_;
    std::vector<uint8_t> buffer_;
    uint8_t pending_ = 0;
    int pendingCount_ = 0;
    uint64_t bytesWritten_ = 0;
};

}  // namespace zavex
