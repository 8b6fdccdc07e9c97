// What the encoder and the decoder agree on: the member stream's header
// limits and block unit, the symbols and their models, the arithmetic
// coder's precision, the end marker and the perturbation schedule. Both
// directions, and zavex's option checks, take them from here.
#pragma once
#include <cstdint>

namespace zavex {

// ---- The stream header ---------------------------------------------------

// Byte 0: the byte-run threshold; 0 means no byte-run coding.
constexpr int kMinRunThreshold = 0;
constexpr int kMaxRunThreshold = 9;

// Byte 1: the block size in units of kBlockUnit bytes. The encoder writes
// 1..20; the decoder also accepts 0 (a member with room for no byte).
constexpr int kMinBlockSize100k = 1;
constexpr int kMaxBlockSize100k = 20;
constexpr int32_t kBlockUnit = 100000;

// The most bytes a block of the given size holds.
constexpr int32_t blockBytes(int32_t blockSize100k) { return blockSize100k * kBlockUnit; }

// The last block of a member ends with this byte, after the member's data.
constexpr uint8_t kEndMarker = 0x2A;

// ---- Symbols and models --------------------------------------------------

// Move-to-front values beyond the byte positions 1..255: the two digits of
// a zero run's length in bijective base 2, and the end of a block.
constexpr int RUN_TWO = 257;
constexpr int RUN_ONE = 258;
constexpr int END_OF_BLOCK = 259;

// A value is coded as a basis symbol of model 0; basis kBasisOne + k
// (k = 1..7) is followed by a symbol of model k, which codes the values
// 2^k .. 2^(k+1) - 1 as 1 .. 2^k.
constexpr int kBasisRunTwo = 1;
constexpr int kBasisRunOne = 2;
constexpr int kBasisOne = 3;
constexpr int kBasisEndOfBlock = 11;

struct ModelParams {
    const char* name;
    int32_t numSymbols, incValue, noExceed;
};
constexpr int kMtfModels = 8;
inline constexpr ModelParams kMtfModelParams[kMtfModels] = {
    {"basis", 11, 12, 1000}, {"2-3", 2, 4, 1000},     {"4-7", 4, 3, 1000},
    {"8-15", 8, 3, 1000},    {"16-31", 16, 3, 1000},  {"32-63", 32, 3, 1000},
    {"64-127", 64, 2, 1000}, {"128-255", 128, 1, 1000},
};

// Bytes (of origin values) are coded against a model of 256 symbols of
// frequency 1 that never changes: byte b owns unit b of 256.
constexpr uint32_t kByteSymbols = 256;

// ---- Arithmetic coding ---------------------------------------------------

// The decoder holds kCodeBits bits of the code; the range starts at
// kRangeStart and is doubled, one bit at a time, while it is at most
// kRangeFloor.
constexpr int kCodeBits = 26;
constexpr uint32_t kRangeStart = 1u << 25;
constexpr uint32_t kRangeFloor = 1u << 24;

// ---- Perturbation --------------------------------------------------------

// One byte in about every kSpotSpacing of a run-coded block is changed by
// one before sorting (and back after unsorting): the first at kSpotStart,
// the steps after it kSpotSpacing + 17 * delta - 85, delta following a cycle
// of eight.
constexpr int32_t kSpotSpacing = 8000;
constexpr int32_t kSpotStart = kSpotSpacing;

// Successor of a step in the cycle 1, 4, 5, 9, 2, 6, 7, 3.
constexpr int32_t spotNextDelta(int32_t delta) {
    switch (delta) {
        case 1: return 4;
        case 4: return 5;
        case 5: return 9;
        case 9: return 2;
        case 2: return 6;
        case 6: return 7;
        case 7: return 3;
        case 3: return 1;
        case 8: return 8;
        default: return 1;
    }
}

// Calls visit(pos) for each changed position of a block whose last index is
// `last`, in order. The block's final byte (the end marker of a member's
// last block) is never among them.
template <typename Visit>
void forEachSpot(int32_t last, Visit visit) {
    int32_t pos = kSpotStart, delta = 1;
    while (pos < last) {
        visit(pos);
        delta = spotNextDelta(delta);
        pos = pos + kSpotSpacing + 17 * delta - 85;
    }
}

}  // namespace zavex
