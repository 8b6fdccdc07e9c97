// The member decoder on arbitrary bytes. One decoder state serves every
// input, as in the programs, so block arrays are reused across block sizes.
#include <cstdint>

#include "block_decoder.h"

namespace {

// Counts the output and stops a member that expands beyond 8 MB, to keep
// the runs fast: the decoder itself bounds a block by its block size.
struct CountingSink {
    uint64_t written = 0;
    static void write(void* ctx, const uint8_t*, size_t len) {
        auto* self = static_cast<CountingSink*>(ctx);
        self->written += len;
        if (self->written > (8u << 20)) throw self;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zavex::DecoderState state;
    zavex::ByteSource source = zavex::memorySource(data, size);
    CountingSink counter;
    zavex::ByteSink sink{CountingSink::write, &counter};
    uint32_t crc = 0;
    try {
        zavex::decodeMember(state, source, sink, &crc);
    } catch (const zavex::DecodeError&) {
    } catch (CountingSink*) {
    }
    return 0;
}
