// The steps of decodeMember, for the variants that split its work (the
// two-thread decoder) and for measuring them one by one.
#pragma once
#include <cstdint>

#include "decoder.h"

namespace zavex {

// The header and model set-up (HeaderRejected leaves nothing to decode).
DecodeOutcome startMember(DecoderState& s, ByteSource& input, ByteSink& output);
// The symbols of the next block into the last column, with the check of its
// origin (which throws kUnblockError); returns whether it was the member's last.
int32_t decodeBlockSymbols(DecoderState& s);
// The reconstruction of that block and its output.
void reconstructBlock(DecoderState& s, int32_t thisIsTheLastBlock);
// The last step of reconstructBlock, once the block is unsorted into
// s.block: the perturbation undone, the byte runs expanded, the output.
void emitBlock(DecoderState& s, int32_t thisIsTheLastBlock);
// The end of the stream.
void finishMember(DecoderState& s);
// Throws kUnblockError unless `origPtr` names a row of a non-empty block.
void checkOrigin(int32_t origPtr, int32_t last);

}  // namespace zavex
