// The texts of the decoder's failures, shared by decodeFailureMessage and
// the process-level reports.
#pragma once
#include <cstdint>
#include <string>

namespace zavex {

// The out-of-memory text for `draw` bytes asked for a block of `blockSize` bytes.
std::string outOfMemoryMessage(int32_t draw, int32_t blockSize);

}  // namespace zavex
