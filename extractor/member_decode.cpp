#include "member_decode.h"

#include <cerrno>

#include "failure.h"

namespace zavex {
namespace {

// Hands decoded bytes to the output, up to `limit`; the decoder stops
// beyond it.
struct CheckedSink {
    FILE* out;
    uint64_t limit;
    const OutputProgress& progress;
    uint64_t written = 0;
    static void write(void* ctx, const uint8_t* data, size_t len) {
        auto* self = static_cast<CheckedSink*>(ctx);
        const uint64_t room = self->limit - self->written;
        const size_t n = len > room ? size_t(room) : len;
        errno = 0;
        if (self->out && std::fwrite(data, 1, n, self->out) != n) throw_write_failure("", errno);
        self->written += n;
        if (self->progress) self->progress(n);
        if (n < len) throw Failure{FailureKind::LargerThanStored};
    }
};

void flush(FILE* out) {
    errno = 0;
    if (out && (std::fflush(out) != 0 || std::ferror(out))) throw_write_failure("", errno);
}

}  // namespace

uint64_t decode_member_checked(DecoderState& decoder, const file_entry& member, FILE* input, FILE* out,
                               bool stop_at_stored_size, MemberDecoder decode, const OutputProgress& progress) {
    CheckedSink checked{out, stop_at_stored_size ? member.uncompressed_file_size : UINT64_MAX, progress};
    ByteSink sink{CheckedSink::write, &checked};
    uint32_t crc = 0;
    DecodeOutcome outcome;
    try {
        outcome = decodeMemberFromFile(decoder, input, sink, &crc, decode);
    } catch (const DecodeError& e) {
        Failure failure{FailureKind::Decode};
        failure.decode = e;
        failure.error = errno;  // the read that ended the stream, if that was it
        flush(out);
        throw failure;
    } catch (const Failure& failure) {
        if (failure.kind != FailureKind::WriteFailed) flush(out);
        throw;
    }
    flush(out);
    if (outcome != DecodeOutcome::Decoded) throw Failure{FailureKind::HeaderRejected};
    if (crc != member.crc) throw Failure{FailureKind::Crc};
    return checked.written;
}

}  // namespace zavex
