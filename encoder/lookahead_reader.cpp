/*
 * Refills a fixed window from the callback, counting each new byte in the CRC and the total once,
 * however often it is moved.
 */
#include "lookahead_reader.h"

#include <cstring>

#include "crc32.h"

namespace zavex {

namespace {
constexpr size_t kBufferSize = 1 << 16;
}

LookaheadReader::LookaheadReader(ReadFn read) : read_(std::move(read)), buffer_(kBufferSize) {
    pos_ = end_ = buffer_.data();
}

void LookaheadReader::refill() {
    // Keep the unread tail, then fill the rest of the buffer.
    const size_t kept = size_t(end_ - pos_);
    // The two ranges may overlap. Pointers taken from data() before a refill no longer match the
    // window.
    std::memmove(buffer_.data(), pos_, kept);
    uint8_t* fill = buffer_.data() + kept;
    uint8_t* const limit = buffer_.data() + buffer_.size();
    while (fill < limit) {
        // A short read is not the end; only 0 is.
        const size_t got = read_(fill, size_t(limit - fill));
        if (got == 0) {
            ended_ = true;
            break;
        }
        crcRegister_ = crcUpdateBuffer(crcRegister_, fill, got);
        bytesRead_ += got;
        fill += got;
    }
    pos_ = buffer_.data();
    end_ = fill;
}

}  // namespace zavex
