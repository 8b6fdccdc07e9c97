// Input through a read callback, with a window that lets the reader look a
// few hundred bytes ahead. Keeps the CRC-32 and count of all bytes read.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace zavex {

// Fills up to `len` bytes of `buf` and returns how many it filled; 0 means
// the input has ended.
using ReadFn = std::function<size_t(uint8_t* buf, size_t len)>;

class LookaheadReader {
public:
    explicit LookaheadReader(ReadFn read);

    // Makes at least `n` (at most kMaxLookahead) bytes available unless the
    // input ends first; returns how many are available.
    size_t ensure(size_t n) {
        if (size_t(end_ - pos_) < n && !ended_) refill();
        return size_t(end_ - pos_);
    }
    const uint8_t* data() const { return pos_; }
    void consume(size_t n) { pos_ += n; }

    uint32_t crc32() const { return ~crcRegister_; }
    uint64_t bytesRead() const { return bytesRead_; }

    static constexpr size_t kMaxLookahead = 4096;

private:
    void refill();

    ReadFn read_;
    std::vector<uint8_t> buffer_;
    const uint8_t* pos_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool ended_ = false;
    uint32_t crcRegister_ = 0xFFFFFFFFu;
    uint64_t bytesRead_ = 0;
};

}  // namespace zavex
