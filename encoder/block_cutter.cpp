#include "block_cutter.h"

#include <algorithm>
#include <cstring>

#include "codec_definitions.h"

namespace zavex {

namespace {
constexpr size_t kMaxCopies = 255;
}

BlockCutter::BlockCutter(LookaheadReader& input, int runThreshold, int32_t blockLimit)
    : input_(input), threshold_(runThreshold), limit_(size_t(blockLimit)) {}

uint8_t BlockCutter::copiesAhead(uint8_t byte) {
    const size_t available = input_.ensure(kMaxCopies);
    const uint8_t* p = input_.data();
    size_t n = 0;
    while (n < kMaxCopies && n < available && p[n] == byte) ++n;
    return uint8_t(n);
}

size_t BlockCutter::copyPlainBytes(uint8_t* out, size_t room, int& ch, int& count) {
    const uint8_t* p = input_.data();
    size_t n = 0;
    if (threshold_ == 0) {
        std::memcpy(out, p, room);
        n = room;
    } else {
        for (; n < room; ++n) {
            const uint8_t byte = p[n];
            if (byte != ch) {
                ch = byte;
                count = 1;
            } else if (count + 1 >= threshold_) {
                break;
            } else {
                ++count;
            }
            out[n] = byte;
        }
    }
    input_.consume(n);
    return n;
}

bool BlockCutter::next(RunCodedBlock& block) {
    if (finished_) return false;
    block.index = blocksMade_++;
    // The first block grows with what it takes in, so that a small member
    // does not clear a whole block's worth of memory; once a member has
    // filled one, the next get their full size at once.
    block.bytes.clear();
    if (block.index > 0) block.bytes.resize(limit_);
    uint8_t* out = block.bytes.data();
    const auto makeRoom = [&](size_t needed) {
        needed = std::min(needed, limit_);
        if (block.bytes.size() >= needed) return;
        block.bytes.resize(std::max(needed, std::min(limit_, 2 * block.bytes.size())));
        out = block.bytes.data();
    };
    size_t size = 0;
    int ch = 256, count = 0;  // the run state, as the decoder keeps it
    bool inputEnded = markerPending_;
    while (!inputEnded) {
        const size_t available = input_.ensure(1);
        if (available == 0) {
            inputEnded = true;
            break;
        }
        const size_t room = std::min(available, limit_ - size);
        makeRoom(size + room + 2);  // the bytes, or a byte and its count byte
        const size_t plain = copyPlainBytes(out + size, room, ch, count);
        size += plain;
        if (plain == available) continue;
        // A byte that completes a run, or one that may not fit.
        const uint8_t byte = *input_.data();
        const bool completesRun = threshold_ != 0 && byte == ch && count + 1 >= threshold_;
        if (size + (completesRun ? 2 : 1) > limit_) break;
        out[size++] = byte;
        input_.consume(1);
        if (threshold_ == 0) continue;
        if (byte != ch) {
            ch = byte;
            count = 1;
        } else if (++count >= threshold_) {
            const uint8_t copies = copiesAhead(byte);
            out[size++] = copies;
            input_.consume(copies);
            count = 0;
        }
    }
    block.isLast = inputEnded && size < limit_;
    if (block.isLast) {
        makeRoom(size + 1);
        out[size++] = kEndMarker;
        finished_ = true;
    } else {
        markerPending_ = inputEnded;
    }
    block.bytes.resize(size);
    return true;
}

}  // namespace zavex
