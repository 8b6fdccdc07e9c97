#include "arith_encoder.h"

#include <stdexcept>

namespace zavex {

void ArithEncoder::encode(uint32_t cumLow, uint32_t freq, uint32_t total) {
    const uint32_t unit = range_ / total;
    const uint32_t cumHigh = cumLow + freq;

    low_ += unit * cumLow;
    if (low_ >= kWindowSize) {
        low_ -= kWindowSize;
        carry();
    }
    // The highest symbol also takes what the truncating division left over.
    range_ = cumHigh < total ? unit * (cumHigh - cumLow) : range_ - unit * cumLow;
    // Renormalise: one doubling per bit the decoder reads, all at once.
    if (range_ <= kRangeFloor) {
        const int doublings = __builtin_clz(range_ - 1) - 7;
        range_ <<= doublings;
        emitBits(low_ >> (kWindowBits - doublings), doublings);
        low_ = (low_ << doublings) & (kWindowSize - 1);
    }
}

void ArithEncoder::emitBits(uint32_t bits, int count) {
    if (!holding_) {
        if (count == 0) return;
        // The first bit is held; the rest follow it as below.
        --count;
        holding_ = true;
        heldBit_ = (bits >> count) & 1;
        heldOnes_ = 0;
        bits &= (1u << count) - 1;
    }
    const uint32_t zeros = ~bits & ((1u << count) - 1);
    if (zeros == 0) {
        heldOnes_ += uint64_t(count);
        return;
    }
    // The lowest 0 becomes the held bit; everything before it is final.
    const int lowestZero = __builtin_ctz(zeros);
    out_.putBit(heldBit_);
    out_.putOnes(heldOnes_);
    out_.putBits(bits >> (lowestZero + 1), count - lowestZero - 1);
    heldBit_ = 0;
    heldOnes_ = uint64_t(lowestZero);
}

void ArithEncoder::carry() {
    // The interval stays below the emitted bits' next value plus 2^25, so a
    // carry meets a held 0 bit, and none can follow until another 0 is emitted.
    if (!holding_ || heldBit_ != 0) throw std::logic_error("arithmetic encoder: carry past the held bits");
    out_.putBit(1);
    for (; heldOnes_ >= 32; heldOnes_ -= 32) out_.putBits(0, 32);
    out_.putBits(0, int(heldOnes_));
    heldOnes_ = 0;
    holding_ = false;
}

void ArithEncoder::finish() {
    if (holding_) {
        out_.putBit(heldBit_);
        out_.putOnes(heldOnes_);
        heldOnes_ = 0;
        holding_ = false;
    }
    out_.putBits(low_, kWindowBits);
}

}  // namespace zavex
