// The block-sorting transform: sorts all rotations of a block and keeps the
// byte before each rotation (the last column) and the row of the block itself.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zavex {

struct SortedRotations {
    std::vector<uint8_t> lastColumn;
    int32_t origin = 0;  // the row of the rotation that starts at index 0
};

// Among equal rotations (a periodic block) the one with the lowest start
// index sorts first, so `origin` is the first row of its group.
SortedRotations sortRotations(std::vector<uint8_t> block);

// Start of the lexicographically least rotation of `s` (any of them, if
// several rotations are equal).
size_t leastRotation(const uint8_t* s, size_t n);

// Length of the shortest p such that `s` is a string of length p repeated
// (n itself when `s` is not periodic). `s` must be its own least rotation.
size_t periodOfLeastRotation(const uint8_t* s, size_t n);

}  // namespace zavex
