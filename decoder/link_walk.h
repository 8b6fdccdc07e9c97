// The walk over a block's row links that yields its bytes, last byte first.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zavex {

// Writes block[last], block[last-1], ..., block[0]: the byte of row
// origPtr, then of each row's predecessor in turn. The links form a
// permutation of the rows 0..last (each word: row << 8 | byte, rows below
// 2^21). With `scratch` (at least last+1 bytes that may be overwritten) the
// walk follows several stretches of the permutation at once, so their
// cache misses overlap; the bytes written are the same. The mark bit of the
// links it uses is left set.
void walkRowLinks(uint32_t* links, int32_t origPtr, int32_t last, uint8_t* block, uint8_t* scratch);

}  // namespace zavex
