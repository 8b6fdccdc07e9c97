/*
 * Takes a buffer through the encoder under chosen settings, or a stream back through the decoder
 * into memory, with new settings or decoder state for each call so that no test affects another.
 */
#include "codec_support.h"

namespace zavex::test {

namespace {
void appendTo(void* context, const uint8_t* data, size_t len) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    out->insert(out->end(), data, data + len);
}
}  // namespace

Decoded decodeStream(const std::vector<uint8_t>& stream) {
    DecoderState state;
    Decoded d;
    ByteSource source = memorySource(stream.data(), stream.size());
    ByteSink sink{appendTo, &d.bytes};
    d.outcome = decodeMember(state, source, sink, &d.crc);
    // Read after decoding, from the same state, which holds the count.
    d.consumed = memberBytesConsumed(state);
    return d;
}

std::vector<uint8_t> compressWith(const std::vector<uint8_t>& input, int runThreshold, int blockSize100k,
                                  unsigned threads) {
    EncoderSettings settings;
    settings.runThreshold = runThreshold;
    settings.blockSize100k = blockSize100k;
    settings.threads = threads;
    return compressBuffer(input, settings);
}

}  // namespace zavex::test
