// Member decoding on two threads: the calling thread decodes the arithmetic
// code, and the other steps of each block go to whichever thread is free
// (see TwoThreadDecoder). Output, CRC and failures are those of decodeMember
// (a failure is thrown once everything before it has been written). A
// member of one block is decoded on the calling thread alone. Resident
// memory is eleven bytes per block byte, five more than decodeMember (a
// second last column and a second table of row links), and up to 2 MB of
// values waiting to be moved to front.
#pragma once
#include <cstdint>

#include "block_decoder.h"

namespace zavex {

DecodeOutcome decodeMemberPipelined(DecoderState& s, ByteSource& input, ByteSink& output, uint32_t* crc32);

}  // namespace zavex
