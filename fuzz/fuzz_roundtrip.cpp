// Encode then decode equals the input, for arbitrary data and settings.
// Byte 0 picks the run threshold, byte 1 the block size; the rest is the data.
#include <cstdint>
#include <vector>

#include "crc32.h"
#include "decoder.h"
#include "fuzz_support.h"
#include "member_encoder.h"

namespace {

struct VectorSink {
    std::vector<uint8_t> bytes;
    static void write(void* ctx, const uint8_t* data, size_t len) {
        auto* self = static_cast<VectorSink*>(ctx);
        self->bytes.insert(self->bytes.end(), data, data + len);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using zavex::fuzz::require;
    if (size < 2) return 0;
    zavex::EncoderSettings settings;
    settings.runThreshold = data[0] % 10;
    // Small blocks mostly, so that inputs of a few kilobytes span several.
    settings.blockSize100k = 1 + data[1] % 20;
    const std::vector<uint8_t> input(data + 2, data + size);

    zavex::EncodeResult result;
    const std::vector<uint8_t> stream = zavex::compressBuffer(input, settings, &result);
    require(result.uncompressedSize == input.size(), "encoder read a different size");
    require(result.compressedSize == stream.size(), "encoder reported a different stream size");

    static zavex::DecoderState state;
    zavex::ByteSource source = zavex::memorySource(stream.data(), stream.size());
    VectorSink out;
    zavex::ByteSink sink{VectorSink::write, &out};
    uint32_t crc = 0;
    try {
        require(zavex::decodeMember(state, source, sink, &crc) == zavex::DecodeOutcome::Decoded, "header rejected");
    } catch (const zavex::DecodeError&) {
        require(false, "decoder failed on an encoded stream");
    }
    require(out.bytes == input, "round trip changed the data");
    require(crc == result.crc32, "CRC differs between encoder and decoder");
    require(zavex::memberBytesConsumed(state) == stream.size(), "decoder did not take the whole stream");
    return 0;
}
