#include "stream_writer.h"

#include <stdexcept>

#include "adaptive_model.h"
#include "codec_definitions.h"

namespace zavex {

StreamWriter::StreamWriter(WriteFn write, uint8_t runThreshold, uint8_t blockSize100k)
    : bits_(std::move(write)), coder_(bits_) {
    bits_.putBits(runThreshold, 8);
    bits_.putBits(blockSize100k, 8);
    initMtfModels(mtfModels_);
}

void StreamWriter::putSymbol(Model& m, int32_t symbol) {
    coder_.encode(m, symbol);
    updateModel(m, symbol);
}

// The byte model is uniform and never changes: byte b owns unit b of 256.
void StreamWriter::putUChar(uint8_t byte) { coder_.encode(byte, 1, kByteSymbols); }

void StreamWriter::putInt32(int32_t value) {
    const uint32_t bits = uint32_t(value);
    for (int shift = 24; shift >= 0; shift -= 8) putUChar(uint8_t(bits >> shift));
}

void StreamWriter::putMTFVal(int32_t value) {
    switch (value) {
        case RUN_TWO: putSymbol(mtfModels_[0], kBasisRunTwo); return;
        case RUN_ONE: putSymbol(mtfModels_[0], kBasisRunOne); return;
        case END_OF_BLOCK: putSymbol(mtfModels_[0], kBasisEndOfBlock); return;
        default: break;
    }
    if (value < 1 || value > 255) throw std::invalid_argument("move-to-front value out of range");
    // Value v with k = bit length of v minus 1: basis kBasisOne + k, then
    // v - 2^k + 1 in model k for k >= 1.
    const int k = 31 - __builtin_clz(uint32_t(value));
    putSymbol(mtfModels_[0], kBasisOne + k);
    if (k >= 1) putSymbol(mtfModels_[k], value - (1 << k) + 1);
}

void StreamWriter::finish() {
    coder_.finish();
    bits_.finish();
}

}  // namespace zavex
