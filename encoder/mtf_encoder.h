// Move-to-front coding of a block's last column, with runs of zeros written
// in bijective base 2 (RUN_ONE is the digit 1, RUN_TWO the digit 2, most
// significant digit first) and END_OF_BLOCK at the end.
#pragma once
#include <cstdint>
#include <vector>

namespace zavex {

// Values 1..255, RUN_ONE, RUN_TWO and a final END_OF_BLOCK.
using MtfSymbols = std::vector<uint16_t>;

MtfSymbols moveToFrontEncode(const std::vector<uint8_t>& lastColumn);

// Appends the digits of `zeros` (at least 1) to `out`.
void appendZeroRun(uint32_t zeros, MtfSymbols& out);

}  // namespace zavex
