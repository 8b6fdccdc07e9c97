#include "member_decode.h"

#include <cerrno>
#include <cstring>

#include "failure.h"
#include "output_file.h"
#include "printable.h"

namespace zavex {
namespace {

// The member's compressed bytes and no more: the source ends at the stored
// compressed size.
struct BoundedInput {
    BoundedInput(FILE* f, uint64_t size) : file(f), left(size) {}
    FILE* file;
    uint64_t left;
    uint64_t read = 0;
    uint8_t buffer[1 << 16];

    static bool refill(ByteSource& src) {
        auto* self = static_cast<BoundedInput*>(src.context);
        const size_t want = self->left < sizeof self->buffer ? size_t(self->left) : sizeof self->buffer;
        const size_t n = want ? std::fread(self->buffer, 1, want, self->file) : 0;
        self->left -= n;
        self->read += n;
        src.next = self->buffer;
        src.end = self->buffer + n;
        return n > 0;
    }
};

// Hands decoded bytes to the output (a stream, or memory), up to `limit`;
// the decoder stops beyond it.
struct CheckedSink {
    MemberSink out;
    uint64_t limit;
    const OutputProgress& progress;
    MemberOutput form;
    uint8_t* memory = nullptr;  // room for `limit` bytes, in place of `out`
    uint64_t written = 0;

    bool put(const uint8_t* data, size_t n) const {
        if (memory) {
            std::memcpy(memory + written, data, n);
            return true;
        }
        if (form == MemberOutput::Bytes) return out.put(data, n);
        const std::string text = printable_text(reinterpret_cast<const char*>(data), n);
        return out.put(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    static void write(void* ctx, const uint8_t* data, size_t len) {
        auto* self = static_cast<CheckedSink*>(ctx);
        const uint64_t room = self->limit - self->written;
        const size_t n = len > room ? size_t(room) : len;
        errno = 0;
        if ((self->out.is_set() || self->memory) && !self->put(data, n)) throw_write_failure("", errno);
        self->written += n;
        if (self->progress) self->progress(n);
        if (n < len) throw Failure{FailureKind::LargerThanStored};
    }
};

void flush(const MemberSink& out) {
    errno = 0;
    if (!out.flush()) throw_write_failure("", errno);
}

// What was decoded before a failure reaches the output, unless the output
// itself failed.
void flush_unless_refused(const MemberSink& out, const Failure& failure) {
    if (failure.kind != FailureKind::WriteFailed) flush(out);
}

// Decodes from `input` within the member's compressed size; afterwards the
// stream stands right behind the last byte a bit was taken from.
DecodeOutcome decode_bounded(DecoderState& decoder, const file_entry& member, FILE* input, ByteSink& sink,
                             uint32_t* crc, MemberDecoder decode) {
    BoundedInput bounded(input, member.compressed_file_size);
    ByteSource source;
    source.refill = BoundedInput::refill;
    source.context = &bounded;
    struct StepBack {
        BoundedInput& bounded;
        const DecoderState& decoder;
        ~StepBack() {
            const uint64_t used = memberBytesConsumed(decoder);
            if (bounded.read > used) fseeko(bounded.file, -off_t(bounded.read - used), SEEK_CUR);
        }
    } step_back{bounded, decoder};
    return decode(decoder, source, sink, crc);
}

// Decodes into `checked` and checks the outcome and the CRC.
void decode_into(DecoderState& decoder, const file_entry& member, FILE* input, CheckedSink& checked,
                 MemberDecoder decode) {
    ByteSink sink{CheckedSink::write, &checked};
    uint32_t crc = 0;
    DecodeOutcome outcome;
    try {
        outcome = decode_bounded(decoder, member, input, sink, &crc, decode);
    } catch (const DecodeError& e) {
        const Failure failure = failure_from(e);
        flush_unless_refused(checked.out, failure);
        throw failure;
    } catch (const Failure& failure) {
        flush_unless_refused(checked.out, failure);
        throw;
    }
    flush(checked.out);
    if (outcome != DecodeOutcome::Decoded) throw Failure{FailureKind::HeaderRejected};
    if (crc != member.crc) throw Failure{FailureKind::Crc};
    // A stream that ends early is as damaged as one with a wrong CRC, even
    // when the CRC of what it held matches.
    if (checked.written != member.uncompressed_file_size) throw Failure{FailureKind::SmallerThanStored};
}

}  // namespace

bool MemberSink::put(const uint8_t* data, size_t size) const {
    return stream ? std::fwrite(data, 1, size, stream) == size : write_fully(fd, data, size);
}

bool MemberSink::flush() const { return !stream || (std::fflush(stream) == 0 && !std::ferror(stream)); }

uint64_t decode_member_checked(DecoderState& decoder, const file_entry& member, FILE* input, MemberSink out,
                               MemberDecoder decode, const OutputProgress& progress, MemberOutput form) {
    CheckedSink checked{out, member.uncompressed_file_size, progress, form};
    decode_into(decoder, member, input, checked, decode);
    return checked.written;
}

uint64_t decode_member_to_memory(DecoderState& decoder, const file_entry& member, FILE* input, uint8_t* room) {
    const OutputProgress no_progress;
    CheckedSink checked{MemberSink(nullptr), member.uncompressed_file_size, no_progress, MemberOutput::Bytes, room};
    decode_into(decoder, member, input, checked, decodeMember);
    return checked.written;
}

}  // namespace zavex
