/*
 * Prepares one run-coded block for entropy coding; the bytes are altered in place before the sort,
 * so the origin row belongs to the perturbed block.
 */
#include "block_transform.h"

#include "codec_definitions.h"
#include "rotation_sort.h"

namespace zavex {

TransformedBlock transformBlock(RunCodedBlock block) {
    TransformedBlock result;
    result.index = block.index;
    const int32_t last = int32_t(block.bytes.size()) - 1;
    forEachSpot(last, [&](int32_t pos) { ++block.bytes[size_t(pos)]; });
    SortedRotations sorted = sortRotations(std::move(block.bytes));
    result.symbols = moveToFrontEncode(sorted.lastColumn);
    // Without the added 1, row 0 could not carry a sign: it becomes -1 or 1.
    result.originValue = block.isLast ? -(sorted.origin + 1) : sorted.origin + 1;
    return result;
}

}  // namespace zavex
