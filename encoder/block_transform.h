// Everything that happens to one run-coded block before entropy coding:
// perturbation, rotation sort and move-to-front coding. Blocks are
// independent of each other, so this may run on any thread.
#pragma once
#include <cstdint>
#include <vector>

#include "block_cutter.h"
#include "mtf_encoder.h"

namespace zavex {

struct TransformedBlock {
    int32_t originValue = 1;  // origin row + 1, negated for the member's last block
    MtfSymbols symbols;       // ends with END_OF_BLOCK
    uint64_t index = 0;
};

TransformedBlock transformBlock(RunCodedBlock block);

}  // namespace zavex
