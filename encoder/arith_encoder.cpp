#include "arith_encoder.h"

#include <stdexcept>

namespace zavex {

void ArithEncoder::encode(const Model& m, int32_t symbol) {
    const uint32_t total = m.totFreq;
    const uint32_t unit = range_ / total;
    uint32_t cumLow = 0;
    for (int32_t s = 1; s < symbol; ++s) cumLow += m.freq[s];
    const uint32_t cumHigh = cumLow + m.freq[symbol];

    low_ += unit * cumLow;
    if (low_ >= kWindowSize) {
        low_ -= kWindowSize;
        carry();
    }
    // The highest symbol also takes what the truncating division left over.
    range_ = cumHigh < total ? unit * (cumHigh - cumLow) : range_ - unit * cumLow;
    while (range_ <= 0x1000000) {
        range_ <<= 1;
        shiftOutTopBit();
    }
}

void ArithEncoder::shiftOutTopBit() {
    emitBit(low_ >> (kWindowBits - 1));
    low_ = (low_ << 1) & (kWindowSize - 1);
}

void ArithEncoder::emitBit(uint32_t bit) {
    if (!holding_) {
        holding_ = true;
        heldBit_ = bit;
    } else if (bit == 1) {
        ++heldOnes_;
    } else {
        out_.putBit(heldBit_);
        for (; heldOnes_ > 0; --heldOnes_) out_.putBit(1);
        heldBit_ = 0;
    }
}

void ArithEncoder::carry() {
    // The interval stays below the emitted bits' next value plus 2^25, so a
    // carry meets a held 0 bit, and none can follow until another 0 is emitted.
    if (!holding_ || heldBit_ != 0) throw std::logic_error("arithmetic encoder: carry past the held bits");
    out_.putBit(1);
    for (; heldOnes_ > 0; --heldOnes_) out_.putBit(0);
    holding_ = false;
}

void ArithEncoder::finish() {
    if (holding_) {
        out_.putBit(heldBit_);
        for (; heldOnes_ > 0; --heldOnes_) out_.putBit(1);
        holding_ = false;
    }
    out_.putBits(low_, kWindowBits);
}

}  // namespace zavex
