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
    if (pendingCount_ != 0) putBits(0, 8 - pendingCount_);
    drain();
}

}  // namespace zavex
