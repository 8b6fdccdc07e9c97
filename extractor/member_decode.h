// Decoding one member and checking it against its record: the step that
// extraction, output to a stream and zavex test share.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>

#include "archive_dir.h"
#include "block_decoder.h"

namespace zavex {

// Decodes `member` from the current position of `input` into `out` (null:
// the bytes are only counted) and checks its CRC. With `stop_at_stored_size`
// output stops at the member's stored size and more is a failure. Returns
// the number of bytes delivered. Everything that goes wrong is thrown as
// Failure: Decode, HeaderRejected, Crc, LargerThanStored, and WriteFailed
// (without a destination, which the caller knows) once `out` refuses bytes.
// `progress`, when set, hears of every piece of output as it is delivered.
using OutputProgress = std::function<void(size_t bytes)>;
uint64_t decode_member_checked(DecoderState& decoder, const file_entry& member, FILE* input, FILE* out,
                               bool stop_at_stored_size, MemberDecoder decode = decodeMember,
                               const OutputProgress& progress = {});

}  // namespace zavex
