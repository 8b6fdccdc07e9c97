// Arithmetic encoder with 26-bit precision: the exact inverse of the
// decoder's arithDecodeSymbol, one output bit per doubling of the range.
//
// The low end of the interval is the bits already emitted followed by a
// 26-bit window. Emitted bits that a carry could still change are held
// back: the last 0 bit and the 1 bits after it.
#pragma once
#include <cstdint>

#include "adaptive_model.h"
#include "bit_writer.h"
#include "codec_definitions.h"

namespace zavex {

class ArithEncoder {
public:
    explicit ArithEncoder(BitWriter& out) : out_(out) {}

    // Codes the units [cumLow, cumLow + freq) of `total`.
    void encode(uint32_t cumLow, uint32_t freq, uint32_t total);

    // Codes `symbol` (1..numSymbols) against `m`; does not update the model.
    void encode(const Model& m, int32_t symbol) {
        encode(cumulativeBelow(m, uint32_t(symbol)), m.freq[symbol - 1], m.totFreq);
    }

    // Writes every bit of the interval's low end, so that the decoder, which
    // reads exactly as many bits, lands inside the final interval.
    void finish();

private:
    static constexpr uint32_t kWindowBits = kCodeBits;
    static constexpr uint32_t kWindowSize = 1u << kWindowBits;

    // Emits the low `count` bits of `bits`, the highest first.
    void emitBits(uint32_t bits, int count);
    void carry();

    BitWriter& out_;
    uint32_t low_ = 0;          // the low end's last 26 bits
    uint32_t range_ = kRangeStart;
    bool holding_ = false;      // whether heldBit_ is in use
    uint32_t heldBit_ = 0;
    uint64_t heldOnes_ = 0;     // 1 bits emitted after heldBit_
};

}  // namespace zavex
