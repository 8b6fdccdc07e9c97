#include "member_decode.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "failure.h"
#include "output_file.h"
#include "printable.h"

namespace zavex {
namespace {

// The member's compressed bytes and no more, straight from the input's
// buffer: the source ends at the stored compressed size.
struct BoundedInput {
    BoundedInput(ArchiveInput& in, const file_entry& member)
        : input(in), at(in.member_start(member) + member.filename_length), left(member.compressed_file_size) {}
    ArchiveInput& input;
    uint64_t at;
    uint64_t left;

    static bool refill(ByteSource& src) {
        auto* self = static_cast<BoundedInput*>(src.context);
        const size_t want = size_t(std::min<uint64_t>(self->left, 1 << 16));
        size_t n = 0;
        src.next = self->input.bytes_at(self->at, want, &n);
        self->left -= n;
        self->at += n;
        src.end = src.next + n;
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

// Decodes from `input` within the member's compressed size.
DecodeOutcome decode_bounded(DecoderState& decoder, const file_entry& member, ArchiveInput& input, ByteSink& sink,
                             uint32_t* crc, MemberDecoder decode) {
    BoundedInput bounded(input, member);
    ByteSource source;
    source.refill = BoundedInput::refill;
    source.context = &bounded;
    return decode(decoder, source, sink, crc);
}

// Decodes into `checked` and checks the outcome and the CRC.
void decode_into(DecoderState& decoder, const file_entry& member, ArchiveInput& input, CheckedSink& checked,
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
    if (text) {
        // No room for it is a failed write.
        try {
            text->append(reinterpret_cast<const char*>(data), size);
        } catch (const std::bad_alloc&) {
            errno = ENOMEM;
            return false;
        }
        return true;
    }
    return stream ? std::fwrite(data, 1, size, stream) == size : write_fully(fd, data, size);
}

bool MemberSink::flush() const { return !stream || (std::fflush(stream) == 0 && !std::ferror(stream)); }

uint64_t decode_member_checked(DecoderState& decoder, const file_entry& member, ArchiveInput& input, MemberSink out,
                               MemberDecoder decode, const OutputProgress& progress, MemberOutput form) {
    CheckedSink checked{out, member.uncompressed_file_size, progress, form};
    decode_into(decoder, member, input, checked, decode);
    return checked.written;
}

uint64_t decode_member_to_memory(DecoderState& decoder, const file_entry& member, ArchiveInput& input, uint8_t* room) {
    const OutputProgress no_progress;
    CheckedSink checked{MemberSink(), member.uncompressed_file_size, no_progress, MemberOutput::Bytes, room};
    decode_into(decoder, member, input, checked, decodeMember);
    return checked.written;
}

}  // namespace zavex
