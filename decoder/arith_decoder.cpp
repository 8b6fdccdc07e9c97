#include "arith_decoder.h"

#include "bit_stream.h"

namespace zavex {

void arithCodeStartDecoding(DecoderState& s) {
    s.bigL = 0;
    s.bigR = kRangeStart;
    s.bigD = bsGetBits(s.bitStream, kCodeBits);
}

// The byte model is uniform and never changes: 256 symbols of frequency 1,
// so the target is the byte itself and no model needs to be kept.
uint8_t getUChar(DecoderState& s) {
    const uint32_t smallR = s.bigR / kByteSymbols;
    const uint32_t quotient = s.bigD / smallR;
    const uint32_t byte = quotient < kByteSymbols - 1 ? quotient : kByteSymbols - 1;
    narrowInterval(s, smallR, byte, byte + 1, kByteSymbols);
    return uint8_t(byte);
}

int32_t getInt32(DecoderState& s) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | getUChar(s);
    return int32_t(v);
}

void initModels(DecoderState& s) { initMtfModels(s.models); }

}  // namespace zavex
