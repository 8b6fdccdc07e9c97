// Helpers shared by the encoder tests: decode a stream in memory, and
// compress with given settings.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "decoder.h"
#include "member_encoder.h"

namespace zavex::test {

struct Decoded {
    DecodeOutcome outcome = DecodeOutcome::HeaderRejected;
    std::vector<uint8_t> bytes;
    uint32_t crc = 0;
    uint64_t consumed = 0;  // stream bytes the decoder took
};

// Throws DecodeError when the stream is damaged.
Decoded decodeStream(const std::vector<uint8_t>& stream);

std::vector<uint8_t> compressWith(const std::vector<uint8_t>& input, int runThreshold, int blockSize100k,
                                  unsigned threads = 1);

}  // namespace zavex::test
