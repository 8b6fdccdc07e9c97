#include "bit_writer.h"

namespace zavex {

BitWriter::BitWriter(WriteFn write) : write_(std::move(write)), buffer_(kChunk) {}

void BitWriter::drain() {
    if (used_ == 0) return;
    bytesWritten_ += used_;
    write_(buffer_.data(), used_);
    used_ = 0;
}

void BitWriter::finish() {
    // Pad to a whole byte with zero bits, then hand over the whole bytes.
    if (pendingCount_ % 8 != 0) putBits(0, 8 - pendingCount_ % 8);
    for (; pendingCount_ > 0; pendingCount_ -= 8) {
        if (used_ == kChunk) drain();
        buffer_[used_++] = uint8_t(pending_ >> (pendingCount_ - 8));
    }
    drain();
}

}  // namespace zavex
