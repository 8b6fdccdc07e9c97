// Move-to-front decoding and zero-run expansion of one block's values into
// its last column, one value at a time, so that the values can come straight
// from the arithmetic decoder or from a buffer that another thread filled.
// It counts each byte on the way, which the row links need.
#pragma once
#include <cstdint>
#include <cstring>

#include "decoder.h"

namespace zavex {

// A copy carries the block's state on: values of one block can be moved to
// front partly by one expander and then by another.
class MtfExpander {
public:

    // Starts a block: the list is 0..255 again and the column empty.
    void startBlock(uint8_t* lastColumn, int32_t limit) {
        ll_ = lastColumn;
        limit_ = limit;
        last_ = -1;
        run_ = 0;
        inRun_ = false;
        for (int i = 0; i < 256; ++i) list_[kListFront + i] = uint8_t(i);
        std::memset(counts_, 0, sizeof counts_);
    }

    // Takes the next value (1..255, RUN_TWO, RUN_ONE or END_OF_BLOCK);
    // true at END_OF_BLOCK. Throws kBlockOverrun when the block would grow
    // beyond its limit.
    __attribute__((always_inline)) bool put(int32_t value) {
        if (value == RUN_TWO || value == RUN_ONE) {
            run_ = 2 * run_ + (value == RUN_TWO ? 2 : 1);  // wraps like the 32-bit count it stands for
            inRun_ = true;
            return false;
        }
        if (inRun_) appendRun();
        if (value == END_OF_BLOCK) return true;
        const uint8_t byte = moveToFront(value);
        if (++last_ >= limit_) throw DecodeError{kBlockOverrun};
        ll_[last_] = byte;
        ++counts_[byte];
        return false;
    }

    // The last column's highest index (-1 when empty).
    int32_t last() const { return last_; }
    // How often each byte occurs in the last column so far.
    const uint32_t (&counts() const)[256] { return counts_; }

private:
    void appendRun() {
        const int32_t run = int32_t(run_);
        run_ = 0;
        inRun_ = false;
        if (run <= 0) return;
        if (int64_t(last_) + run >= limit_) throw DecodeError{kBlockOverrun};
        std::memset(ll_ + last_ + 1, list_[kListFront], size_t(run));
        counts_[list_[kListFront]] += uint32_t(run);
        last_ += run;
    }

    // Moves yy[n] to the front and returns it. The list is shifted eight
    // bytes at a time from the top down (the last step may read and write up
    // to seven bytes before yy[0], hence the room in front), which beats a
    // general overlapping move, especially the compact C library's.
    uint8_t moveToFront(int32_t n) {
        uint8_t* const yy = list_ + kListFront;
        const uint8_t byte = yy[n];
        for (int32_t i = n; i > 0; i -= 8) {
            uint64_t w;
            std::memcpy(&w, yy + i - 8, 8);
            std::memcpy(yy + i - 7, &w, 8);
        }
        yy[0] = byte;
        return byte;
    }

    static constexpr int kListFront = 8;
    uint8_t list_[kListFront + 256] = {};  // the list from kListFront on
    uint32_t counts_[256] = {};
    uint8_t* ll_ = nullptr;
    int32_t limit_ = 0;
    int32_t last_ = -1;
    uint32_t run_ = 0;
    bool inRun_ = false;
};

}  // namespace zavex
