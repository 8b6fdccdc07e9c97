// Decoding one member and checking it against its record: the step that
// extraction, output to a stream and zavex test share.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "archive_dir.h"
#include "archive_input.h"
#include "decoder.h"

namespace zavex {

// How the decoded bytes reach the output: as they are, or (a banner shown
// on a terminal) with control bytes but tab, LF and CR written as "\xHH".
enum class MemberOutput { Bytes, Text };

// Where decoded bytes go: a stream, or the descriptor of a file being
// extracted, written directly (no stream's buffer between: a tiny member
// takes one write, and no stream is set up for each file).
struct MemberSink {
    MemberSink() = default;  // nowhere: the bytes are only counted
    MemberSink(FILE* s) : stream(s) {}
    explicit MemberSink(int descriptor) : fd(descriptor) {}
    explicit MemberSink(std::string* bytes) : text(bytes) {}
    FILE* stream = nullptr;
    int fd = -1;
    std::string* text = nullptr;  // the bytes appended to it (a link's target)
    bool is_set() const { return stream || fd >= 0 || text; }
    // False when the output refuses the bytes (errno tells why).
    bool put(const uint8_t* data, size_t size) const;
    // What a stream holds reaches its file; false if it (or an earlier
    // write) failed.
    bool flush() const;
};

// Decodes `member`, read from `input` at its position, into `out` (null:
// the bytes are only counted) and checks its CRC. The decoder reads at most
// the member's stored compressed size (a stream that needs more ends as
// StreamEnds), and output stops at its stored size (more is
// LargerThanStored), so a hostile member can neither reach into the next one
// nor fill the disk. Returns the number of bytes delivered. Everything that
// goes wrong is thrown as Failure: the decoder's failures, HeaderRejected,
// Crc, LargerThanStored, SmallerThanStored, and WriteFailed (without a destination, which the caller
// knows) once `out` refuses bytes. `progress`, when set, hears of every
// piece of output as it is delivered.
using OutputProgress = std::function<void(size_t bytes)>;
uint64_t decode_member_checked(DecoderState& decoder, const file_entry& member, ArchiveInput& input, MemberSink out,
                               MemberDecoder decode = decodeMember, const OutputProgress& progress = {},
                               MemberOutput form = MemberOutput::Bytes);

// The same into memory, on the calling thread alone: `room` holds the
// member's stored size.
uint64_t decode_member_to_memory(DecoderState& decoder, const file_entry& member, ArchiveInput& input, uint8_t* room);

}  // namespace zavex
