// Compresses one member: input bytes in, a member stream that the decoder
// (decodeMember / uncompressStream) turns back into them out.
//
// The input is read block by block: memory stays near six times the block
// size per block being transformed, and with `threads` > 1 that many blocks
// are transformed at once on worker threads while the calling thread cuts
// blocks and entropy-codes the finished ones in order. The output does not
// depend on the thread count.
#pragma once
#include <cstdint>
#include <cstdio>
#include <vector>

#include "bit_writer.h"
#include "encoder_settings.h"
#include "lookahead_reader.h"

namespace zavex {

struct EncodeResult {
    uint32_t crc32 = 0;             // CRC-32 of the input
    uint64_t uncompressedSize = 0;  // bytes read
    uint64_t compressedSize = 0;    // bytes written, header included
};

// Throws std::invalid_argument for bad settings; exceptions of the callbacks
// pass through.
EncodeResult compressStream(const ReadFn& read, const WriteFn& write, const EncoderSettings& settings);

// Reads `input` from its current position to its end and writes the stream
// at the current position of `output`. Throws std::runtime_error when
// reading or writing fails.
EncodeResult compressStream(FILE* input, FILE* output, const EncoderSettings& settings);

std::vector<uint8_t> compressBuffer(const std::vector<uint8_t>& input, const EncoderSettings& settings = {},
                                    EncodeResult* result = nullptr);

}  // namespace zavex
