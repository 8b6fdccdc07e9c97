#include "bit_writer.h"

namespace zavex {

BitWriter::BitWriter(WriteFn write) : write_(std::move(write)) { buffer_.reserve(kChunk); }

void BitWriter::drain() {
    if (buffer_.empty()) return;
    bytesWritten_ += buffer_.size();
    write_(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void BitWriter::finish() {
    if (pendingCount_ != 0) putBits(0, 8 - pendingCount_);
    drain();
}

}  // namespace zavex
