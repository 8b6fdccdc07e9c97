// Member decoding on two threads: the calling thread arithmetic-decodes
// block n+1 while a second thread undoes the block sort of block n and
// writes its bytes. Output, CRC and failures are those of decodeMember
// (a failure is thrown once every block before it has been written).
// Resident memory is seven bytes per block byte, one more than decodeMember:
// the block sort is undone in a last column of its own.
#pragma once
#include <cstdint>

#include "block_decoder.h"

namespace zavex {

DecodeOutcome decodeMemberPipelined(DecoderState& s, ByteSource& input, ByteSink& output, uint32_t* crc32);

}  // namespace zavex
