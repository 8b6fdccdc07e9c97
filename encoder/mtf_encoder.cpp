/*
 * Replaces each byte by its position in a list ordered by latest use. Position 0 is only counted,
 * and the count is written as run digits before the next other symbol or the end marker.
 */
#include "mtf_encoder.h"

#include <algorithm>
#include <cstring>

#include "codec_definitions.h"

namespace zavex {

void appendZeroRun(uint32_t zeros, MtfSymbols& out) {
    // Digits come out least significant first; reverse them in place.
    const size_t first = out.size();
    // For 5 zeros: RUN_ONE leaves (5 - 1) / 2 = 2, then RUN_TWO leaves 0. Reversed, the digits 2,
    // 1 read 2 * 2 + 1 = 5.
    while (zeros > 0) {
        const bool odd = zeros & 1;
        out.push_back(odd ? RUN_ONE : RUN_TWO);
        zeros = (zeros - (odd ? 1 : 2)) / 2;
    }
    std::reverse(out.begin() + std::ptrdiff_t(first), out.end());
}

MtfSymbols moveToFrontEncode(const std::vector<uint8_t>& lastColumn) {
    MtfSymbols out;
    out.reserve(lastColumn.size() / 2 + 16);
    uint8_t list[256];
    for (int i = 0; i < 256; ++i) list[i] = uint8_t(i);
    uint32_t zeros = 0;
    for (const uint8_t byte : lastColumn) {
        if (byte == list[0]) {
            ++zeros;
            continue;
        }
        if (zeros > 0) appendZeroRun(zeros, out);
        zeros = 0;
        // The list holds every byte value once and the front was ruled out, so the search cannot
        // fail.
        const uint8_t* found = static_cast<const uint8_t*>(std::memchr(list + 1, byte, 255));
        const size_t position = size_t(found - list);
        std::memmove(list + 1, list, position);
        list[0] = byte;
        out.push_back(uint16_t(position));
    }
    if (zeros > 0) appendZeroRun(zeros, out);
    out.push_back(END_OF_BLOCK);
    return out;
}

}  // namespace zavex
