// Writes a member stream symbol by symbol: the two header bytes, then
// origin values, move-to-front values and bytes through the same adaptive
// models the decoder uses, then the final bits. The member encoder builds
// on it; tests use it to build any stream, well-formed or not.
#pragma once
#include <cstdint>

#include "arith_encoder.h"
#include "bit_writer.h"
#include "codec_definitions.h"

namespace zavex {

class StreamWriter {
public:
    // Writes the header bytes as they are, without checking them.
    StreamWriter(WriteFn write, uint8_t runThreshold, uint8_t blockSize100k);
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;

    // A byte through the uniform byte model (the decoder's getUChar).
    void putUChar(uint8_t byte);
    // Four bytes, most significant first (the decoder's getInt32).
    void putInt32(int32_t value);
    // 1..255, RUN_ONE, RUN_TWO or END_OF_BLOCK (the decoder's getMTFVal).
    void putMTFVal(int32_t value);
    // Writes the final bits; nothing may be put afterwards.
    void finish();

    uint64_t bytesWritten() const { return bits_.bytesWritten(); }

private:
    void putSymbol(Model& m, int32_t symbol);

    BitWriter bits_;
    ArithEncoder coder_;
    Model mtfModels_[kMtfModels];
};

}  // namespace zavex
