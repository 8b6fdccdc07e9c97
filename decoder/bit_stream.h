// Bit input (most significant bit of each byte first) and the member CRC.
#pragma once
#include <cstdint>

#include "decoder.h"

namespace zavex {

BitStream* bsOpenReadStream(DecoderState& s, ByteSource& stream);
int32_t bsGetBit(BitStream& bs);
uint8_t bsGetUChar(BitStream& bs);
void bsClose(BitStream& bs);
// Bytes of the source that the bits delivered so far were taken from.
uint64_t bsBytesConsumed(const BitStream& bs);

// Tops the window up to at least `needed` bits (at most 57); throws
// kStreamEOF when the input ends first. Once every few symbols: kept out of
// the symbol loops.
[[gnu::noinline]] void bsFill(BitStream& bs, int needed);

// Next `k` bits (0..25) as a number, first bit most significant.
inline uint32_t bsGetBits(BitStream& bs, int k) {
    if (bs.bitCount < k) bsFill(bs, k);
    bs.bitCount -= k;
    return uint32_t(bs.window >> bs.bitCount) & ((1u << k) - 1);
}

inline void initialiseCRC(DecoderState& s) { s.globalCrc32 = 0xFFFFFFFFu; }
void updateCRC(DecoderState& s, uint8_t ch);
inline uint32_t getFinalCRC(const DecoderState& s) { return ~s.globalCrc32; }

inline uint32_t minUInt32(uint32_t a, uint32_t b) { return a < b ? a : b; }

}  // namespace zavex
