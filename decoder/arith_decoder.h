// Arithmetic decoder with 26-bit precision and its adaptive models.
#pragma once
#include <cstdint>

#include "adaptive_model.h"
#include "bit_stream.h"
#include "codec_definitions.h"
#include "decoder.h"

namespace zavex {

void arithCodeStartDecoding(DecoderState& s);
inline void arithCodeDoneDecoding(DecoderState&) {}

uint8_t getUChar(DecoderState& s);
int32_t getInt32(DecoderState& s);

void initModels(DecoderState& s);

// The per-symbol steps are inline: they run once or twice per block byte.

// Narrows the interval to the units [smallL, smallH) of `smallR` each (the
// highest symbol, smallH = smallT, also takes the division's remainder) and
// renormalises: one input bit per doubling of bigR while bigR <= 2^24
// (kRangeFloor), all the doublings taken at once.
inline void narrowInterval(DecoderState& s, uint32_t smallR, uint32_t smallL, uint32_t smallH, uint32_t smallT) {
    const uint32_t smallR_x_smallL = smallR * smallL;
    s.bigD -= smallR_x_smallL;
    if (smallH < smallT)
        s.bigR = smallR * (smallH - smallL);
    else
        s.bigR -= smallR_x_smallL;
    if (s.bigR <= kRangeFloor) {
        const int k = __builtin_clz(s.bigR - 1) - 7;
        s.bigR <<= k;
        s.bigD = (s.bigD << k) | bsGetBits(s.bitStream, k);
    }
}

// Models of up to 16 symbols: a walk over the running totals. smallH <=
// target holds exactly when smallH < smallT and smallR * smallH <= bigD, so
// the walk needs no second division (the products stay below bigR <= 2^25).
inline SymbolRange walkToSymbol(const Model& m, uint32_t smallR, uint32_t bigD) {
    const uint32_t smallT = m.totFreq;
    uint32_t index = 0, smallH = m.freq[0];
    while (smallH < smallT && smallR * smallH <= bigD) smallH += m.freq[++index];
    return {index + 1, smallH - m.freq[index]};
}

// Larger models: the target by a second division, then the group search,
// which never walks more than the eight frequencies of one group.
inline SymbolRange searchForSymbol(const Model& m, uint32_t smallR, uint32_t bigD) {
    const uint32_t quotient = bigD / smallR, last = m.totFreq - 1;
    return findSymbol(m, quotient < last ? quotient : last);
}

inline int32_t arithDecodeSymbol(DecoderState& s, const Model& m) {
    const uint32_t smallT = m.totFreq;
    const uint32_t smallR = s.bigR / smallT;
    const SymbolRange found = m.groupShift == 0 ? walkToSymbol(m, smallR, s.bigD) : searchForSymbol(m, smallR, s.bigD);
    narrowInterval(s, smallR, found.low, found.low + m.freq[found.symbol - 1], smallT);
    return int32_t(found.symbol);
}

inline int32_t getSymbol(DecoderState& s, Model& m) {
    const int32_t symbol = arithDecodeSymbol(s, m);
    updateModel(m, symbol);
    return symbol;
}

__attribute__((always_inline)) inline int32_t getMTFVal(DecoderState& s) {
    const int32_t basis = getSymbol(s, s.models[0]);
    switch (basis) {
        case kBasisRunTwo: return RUN_TWO;
        case kBasisRunOne: return RUN_ONE;
        case kBasisOne: return 1;
        case kBasisEndOfBlock: return END_OF_BLOCK;
        default: {
            // Basis 4..10 select model 1..7, coding values 2^(b-3) .. 2^(b-2)-1.
            const int k = basis - kBasisOne;
            return ((1 << k) - 1) + getSymbol(s, s.models[k]);
        }
    }
}

// The arithmetic decode loop, the one every way of decoding a block runs:
// up to `count` of the block's move-to-front values into `sink`, whose
// put(value) is true at the block's end (END_OF_BLOCK); true when that end
// came.
template <typename Sink>
__attribute__((always_inline)) inline bool decodeValuesInto(DecoderState& s, Sink& sink, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (sink.put(getMTFVal(s))) return true;
    return false;
}

}  // namespace zavex
