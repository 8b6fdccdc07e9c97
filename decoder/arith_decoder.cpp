#include "arith_decoder.h"

#include "bit_stream.h"
#include "crc32.h"

namespace zavex {

const ModelParams kMtfModelParams[8] = {
    {"basis", 11, 12, 1000}, {"2-3", 2, 4, 1000},     {"4-7", 4, 3, 1000},
    {"8-15", 8, 3, 1000},    {"16-31", 16, 3, 1000},  {"32-63", 32, 3, 1000},
    {"64-127", 64, 2, 1000}, {"128-255", 128, 1, 1000},
};

void arithCodeStartDecoding(DecoderState& s) {
    s.bigL = 0;
    s.bigR = 0x2000000;
    s.bigD = bsGetBits(s.bitStream, 26);
}

int32_t arithDecodeSymbol(DecoderState& s, const Model& m) {
    const uint32_t smallT = m.totFreq;
    const uint32_t smallR = s.bigR / smallT;
    const uint32_t target = minUInt32(smallT - 1, s.bigD / smallR);
    uint32_t symbol = 0, smallH = 0;
    while (smallH <= target) smallH += m.freq[++symbol];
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

void initModel(Model& m, const char* initName, int32_t initNumSymbols, int32_t initIncValue,
               int32_t initNoExceed) {
    const uint32_t start = initIncValue == 0 ? 1 : uint32_t(initIncValue);
    m.totFreq = uint32_t(initNumSymbols) * start;
    for (int32_t i = 1; i <= initNumSymbols; ++i) m.freq[i] = start;
    m.numSymbols = uint32_t(initNumSymbols);
    m.incValue = uint32_t(initIncValue);
    m.noExceed = uint32_t(initNoExceed);
    m.name = initName;
    m.freq[0] = 0;
    m.freq[initNumSymbols + 1] = 0;
    m.numScalings = 0;
}

void updateModel(Model& m, int32_t symbol) {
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

int32_t getSymbol(DecoderState& s, Model& m) {
    const int32_t symbol = arithDecodeSymbol(s, m);
    updateModel(m, symbol);
    return symbol;
}

void initBogusModel(DecoderState& s) { initModel(s.bogusModel, "bogus", 256, 0, 256); }

uint8_t getUChar(DecoderState& s) { return uint8_t(getSymbol(s, s.bogusModel) - 1); }

int32_t getInt32(DecoderState& s) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | getUChar(s);
    return int32_t(v);
}

void initMtfModels(Model (&models)[8]) {
    for (int i = 0; i < 8; ++i) {
        const ModelParams& p = kMtfModelParams[i];
        initModel(models[i], p.name, p.numSymbols, p.incValue, p.noExceed);
    }
}

void initModels(DecoderState& s) { initMtfModels(s.models); }

int32_t getMTFVal(DecoderState& s) {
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
