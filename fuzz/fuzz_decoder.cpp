// The member decoder on arbitrary bytes, single-threaded and on two threads:
// both must give the same bytes, CRC, outcome and failure. One decoder state
// of each kind serves every input, as in the programs, so block arrays are
// reused across block sizes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "decoder.h"

namespace {

// Keeps the output and stops a member that expands beyond 8 MB, to keep
// the runs fast: the decoder itself bounds a block by its block size.
struct KeepingSink {
    std::string bytes;
    static void write(void* ctx, const uint8_t* data, size_t len) {
        auto* self = static_cast<KeepingSink*>(ctx);
        self->bytes.append(reinterpret_cast<const char*>(data), len);
        if (self->bytes.size() > (8u << 20)) throw self;
    }
};

struct Result {
    int outcome = -1;  // DecodeOutcome, or a failure below 0
    uint32_t crc = 0;
    std::string bytes;
};

Result decode(zavex::MemberDecoder decoder, zavex::DecoderState& state, const uint8_t* data, size_t size) {
    Result r;
    zavex::ByteSource source = zavex::memorySource(data, size);
    KeepingSink keeper;
    zavex::ByteSink sink{KeepingSink::write, &keeper};
    try {
        r.outcome = int(decoder(state, source, sink, &r.crc));
    } catch (const zavex::DecodeError& e) {
        r.outcome = -int(e.failure);
    } catch (KeepingSink*) {
        r.outcome = -1;
    }
    r.bytes = std::move(keeper.bytes);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The input's length picks how the two-thread decoder shares the
    // move-to-front step: as it judges, always handed over, always by the
    // arithmetic thread where it can, or by it for each block's first
    // values only.
    static zavex::DecoderState one, two[4];
    const size_t way = size % 4;
    two[way].pipelineSplit = zavex::PipelineSplit(way);
    const Result a = decode(zavex::decodeMember, one, data, size);
    const Result b = decode(zavex::decodeMemberPipelined, two[way], data, size);
    if (a.outcome != b.outcome || a.crc != b.crc || a.bytes != b.bytes) std::abort();
    return 0;
}
