// The stream's symbols and limits, as the decoder's steps use them.
#pragma once
#include <cstdint>

#include "decoder.h"

namespace zavex {

constexpr int RUN_TWO = 257;
constexpr int RUN_ONE = 258;
constexpr int END_OF_BLOCK = 259;
constexpr uint8_t kEndMarker = 0x2A;
constexpr int kMaxBlockSize100k = 20;
constexpr int kMaxRunThreshold = 9;

}  // namespace zavex
