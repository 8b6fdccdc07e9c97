#include "bit_writer.h"

namespace zavex {

namespace {
constexpr size_t kChunk = 1 << 16;
}

BitWriter::BitWriter(WriteFn write) : write_(std::move(write)) { buffer_.reserve(kChunk); }

void BitWriter::putByte() {
    buffer_.push_back(pending_);
    ++bytesWritten_;
    pending_ = 0;
    pendingCount_ = 0;
    if (buffer_.size() == kChunk) drain();
}

void BitWriter::drain() {
    if (!buffer_.empty()) write_(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void BitWriter::finish() {
    while (pendingCount_ != 0) putBit(0);
    drain();
}

}  // namespace zavex
