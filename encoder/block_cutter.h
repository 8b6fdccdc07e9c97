// Byte-run coding and cutting into blocks, reading the input incrementally.
//
// A run of `threshold` equal bytes is followed by a count byte telling how
// many further copies follow (as many as there are, at most 255). The run
// state restarts in every block, and a block is cut before a byte (or a
// byte and its count byte) that would not fit, so a run and its count byte
// always share a block. The member's last block ends with the end marker,
// which counts toward the limit; if the data fill the last block exactly,
// the marker gets a block of its own.
#pragma once
#include <cstdint>
#include <vector>

#include "lookahead_reader.h"

namespace zavex {

struct RunCodedBlock {
    std::vector<uint8_t> bytes;
    bool isLast = false;
    uint64_t index = 0;  // position in the member, from 0
};

class BlockCutter {
public:
    BlockCutter(LookaheadReader& input, int runThreshold, int32_t blockLimit);

    // Fills `block` with the next block; false once the last one was given.
    bool next(RunCodedBlock& block);

private:
    // Copies and consumes up to `room` bytes from the front of the input,
    // stopping before a byte that would complete a run; `ch` and `count`
    // are the run state. Returns how many it copied.
    size_t copyPlainBytes(uint8_t* out, size_t room, int& ch, int& count);
    // Copies of `byte` at the front of the input, at most 255 (not consumed).
    uint8_t copiesAhead(uint8_t byte);

    LookaheadReader& input_;
    const int threshold_;
    const size_t limit_;
    uint64_t blocksMade_ = 0;
    bool markerPending_ = false;
    bool finished_ = false;
};

}  // namespace zavex
