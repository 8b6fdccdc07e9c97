// Arithmetic decoder with 26-bit precision and its adaptive models.
#pragma once
#include <cstdint>

#include "bit_stream.h"
#include "crc32.h"
#include "decoder_state.h"

namespace zavex {

void arithCodeStartDecoding(DecoderState& s);
inline void arithCodeDoneDecoding(DecoderState&) {}

void initModel(Model& m, const char* initName, int32_t initNumSymbols, int32_t initIncValue,
               int32_t initNoExceed);

void initBogusModel(DecoderState& s);
uint8_t getUChar(DecoderState& s);
int32_t getInt32(DecoderState& s);

void initModels(DecoderState& s);

// The parameters of the eight move-to-front value models (shared with the encoder).
struct ModelParams {
    const char* name;
    int32_t numSymbols, incValue, noExceed;
};
extern const ModelParams kMtfModelParams[8];
void initMtfModels(Model (&models)[8]);

// The per-symbol steps are inline: they run once or twice per block byte.
inline int32_t arithDecodeSymbol(DecoderState& s, const Model& m) {
    const uint32_t smallT = m.totFreq;
    const uint32_t smallR = s.bigR / smallT;
    // The symbol is the first whose cumulative frequency exceeds
    // target = min(smallT - 1, bigD / smallR). smallH <= target holds exactly
    // when smallH < smallT and smallR * smallH <= bigD, so the search needs
    // no second division (the products stay below bigR <= 2^25).
    uint32_t symbol = 0, smallH = 0;
    do {
        smallH += m.freq[++symbol];
    } while (smallH < smallT && smallR * smallH <= s.bigD);
    const uint32_t smallL = smallH - m.freq[symbol];
    const uint32_t smallR_x_smallL = smallR * smallL;
    s.bigD -= smallR_x_smallL;
    if (smallH < smallT)
        s.bigR = smallR * (smallH - smallL);
    else
        s.bigR -= smallR_x_smallL;
    // Renormalise: one input bit per doubling of bigR while bigR <= 2^24,
    // all the doublings taken at once.
    if (s.bigR <= 0x1000000) {
        const int k = __builtin_clz(s.bigR - 1) - 7;
        s.bigR <<= k;
        s.bigD = (s.bigD << k) | bsGetBits(s.bitStream, k);
    }
    return int32_t(symbol);
}

inline void updateModel(Model& m, int32_t symbol) {
    m.totFreq += m.incValue;
    m.freq[symbol] += m.incValue;
    if (m.totFreq > m.noExceed) {
        m.totFreq = 0;
        ++m.numScalings;
        for (uint32_t i = 1; i <= m.numSymbols; ++i) {
            m.freq[i] = (m.freq[i] + 1) >> 1;
            m.totFreq += m.freq[i];
        }
    }
}

inline int32_t getSymbol(DecoderState& s, Model& m) {
    const int32_t symbol = arithDecodeSymbol(s, m);
    updateModel(m, symbol);
    return symbol;
}

inline int32_t getMTFVal(DecoderState& s) {
    const int32_t basis = getSymbol(s, s.models[0]);
    switch (basis) {
        case 1: return RUN_TWO;
        case 2: return RUN_ONE;
        case 3: return 1;
        case 11: return END_OF_BLOCK;
        default: {
            // Basis 4..10 select model 1..7, coding values 2^(b-3) .. 2^(b-2)-1.
            const int k = basis - 3;
            return ((1 << k) - 1) + getSymbol(s, s.models[k]);
        }
    }
}

}  // namespace zavex
