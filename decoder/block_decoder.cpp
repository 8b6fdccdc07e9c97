/*
 * Decodes one member: header and model set-up, then each block's symbols and reconstruction in
 * turn until a block is marked as the last. The steps pass data only through the state record:
 * symbol decoding leaves the last column, byte counts, origin and length there, and the next block
 * overwrites them. Each block must therefore be reconstructed before the next is decoded.
 */
#include "block_decoder.h"

#include "arith_decoder.h"
#include "bit_stream.h"
#include "block_reconstruct.h"

namespace zavex {

DecodeOutcome startMember(DecoderState& s, ByteSource& input, ByteSink& output) {
    initialiseCRC(s);
    BitStream& zbs = *bsOpenReadStream(s, input);
    s.output = &output;
    s.rle_run_threshold = bsGetUChar(zbs);
    const int32_t compressed_blockSize100k = bsGetUChar(zbs);
    // Both values come from unsigned bytes, so upper bounds suffice. Rejecting here leaves the
    // record's block arrays as the previous member left them.
    if (s.rle_run_threshold > kMaxRunThreshold || compressed_blockSize100k > kMaxBlockSize100k) {
        bsClose(zbs);
        return DecodeOutcome::HeaderRejected;
    }
    if (!setDecompressStructureSizes(s, compressed_blockSize100k)) throw DecodeError{kOutOfMemory, compressed_blockSize100k};
    arithCodeStartDecoding(s);
    initModels(s);
    return DecodeOutcome::Decoded;
}

void checkOrigin(int32_t origPtr, int32_t last) {
    // The origin must name a row of a non-empty block; anything else
    // cannot be unblocked without reading outside the block.
    if (last >= 0 && (origPtr < 0 || origPtr > last)) throw DecodeError{kUnblockError};
}

int32_t decodeBlockSymbols(DecoderState& s) {
    const int32_t thisIsTheLastBlock = getAndMoveToFrontDecode(s);
    // A coded origin of 0 arrives as row -1 and is refused; coded -5 arrives as row 4 of the last
    // block.
    checkOrigin(s.origPtr, s.last);
    return thisIsTheLastBlock;
}

void emitBlock(DecoderState& s, int32_t thisIsTheLastBlock) {
    // This must come first, since the run counts and the end marker are read from the restored
    // bytes.
    spotBlock(s.block, s.last, 0);
    unRLEandDump(s, thisIsTheLastBlock);
}

void reconstructBlock(DecoderState& s, int32_t thisIsTheLastBlock) {
    undoReversibleTransformation(s);
    emitBlock(s, thisIsTheLastBlock);
}

void finishMember(DecoderState& s) {
    arithCodeDoneDecoding(s);
    bsClose(s.bitStream);
}

DecodeOutcome decodeMember(DecoderState& s, ByteSource& input, ByteSink& output, uint32_t* crc32) {
    if (startMember(s, input, output) == DecodeOutcome::HeaderRejected) return DecodeOutcome::HeaderRejected;
    int32_t thisIsTheLastBlock = 0;
    do {
        thisIsTheLastBlock = decodeBlockSymbols(s);
        reconstructBlock(s, thisIsTheLastBlock);
    } while (!thisIsTheLastBlock);
    finishMember(s);
    *crc32 = getFinalCRC(s);
    return DecodeOutcome::Decoded;
}

uint64_t memberBytesConsumed(const DecoderState& s) { return bsBytesConsumed(s.bitStream); }

}  // namespace zavex
