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

// The byte model is uniform and never changes: 256 symbols of frequency 1,
// so the target is the byte itself and no model needs to be kept.
uint8_t getUChar(DecoderState& s) {
    constexpr uint32_t kBytes = 256;
    const uint32_t smallR = s.bigR / kBytes;
    const uint32_t quotient = s.bigD / smallR;
    const uint32_t byte = quotient < kBytes - 1 ? quotient : kBytes - 1;
    narrowInterval(s, smallR, byte, byte + 1, kBytes);
    return uint8_t(byte);
}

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
