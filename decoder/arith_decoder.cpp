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

}  // namespace zavex
