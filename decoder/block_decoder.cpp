#include "block_decoder.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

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
    if (s.rle_run_threshold > kMaxRunThreshold || compressed_blockSize100k > kMaxBlockSize100k) {
        bsClose(zbs);
        return DecodeOutcome::HeaderRejected;
    }
    if (!setDecompressStructureSizes(s, compressed_blockSize100k)) throw DecodeError{kOutOfMemory, compressed_blockSize100k};
    arithCodeStartDecoding(s);
    initModels(s);
    return DecodeOutcome::Decoded;
}

void checkOrigin(const DecoderState& s) { checkOrigin(s.origPtr, s.last); }

void checkOrigin(int32_t origPtr, int32_t last) {
    // The origin must name a row of a non-empty block; anything else
    // cannot be unblocked without reading outside the block.
    if (last >= 0 && (origPtr < 0 || origPtr > last)) throw DecodeError{kUnblockError};
}

int32_t decodeBlockSymbols(DecoderState& s) {
    const int32_t thisIsTheLastBlock = getAndMoveToFrontDecode(s);
    checkOrigin(s);
    return thisIsTheLastBlock;
}

void emitBlock(DecoderState& s, int32_t thisIsTheLastBlock) {
    spotBlock(s.block.get(), s.last, 0);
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

namespace {

DecoderState theDecoder;

// Reads start small and grow, so that a small member does not pull in
// (and the system does not copy) a large buffer's worth of what follows it.
struct FileSourceContext {
    FILE* file = nullptr;
    size_t nextRead = 512;
    uint64_t bytesRead = 0;
    uint8_t buffer[1 << 16];
};

bool refillFromFile(ByteSource& src) {
    auto* ctx = static_cast<FileSourceContext*>(src.context);
    const size_t n = std::fread(ctx->buffer, 1, ctx->nextRead, ctx->file);
    if (ctx->nextRead < sizeof ctx->buffer) ctx->nextRead *= 2;
    ctx->bytesRead += n;
    src.next = ctx->buffer;
    src.end = ctx->buffer + n;
    return n > 0;
}

}  // namespace

DecodeOutcome decodeMemberFromFile(DecoderState& s, FILE* input, ByteSink& output, uint32_t* crc32,
                                   MemberDecoder decode) {
    FileSourceContext ctx;
    ctx.file = input;
    ByteSource src;
    src.refill = refillFromFile;
    src.context = &ctx;
    const DecodeOutcome outcome = decode(s, src, output, crc32);
    // Leave the stream right behind the last byte a bit was taken from:
    // step back over what was read beyond it.
    const uint64_t unused = ctx.bytesRead - memberBytesConsumed(s);
    if (unused > 0) fseeko(input, -off_t(unused), SEEK_CUR);
    return outcome;
}

namespace {
// The refused write ends the process like the decoder's own failures.
[[noreturn]] void failedWrite(int error) {
    std::fputs(decodeFailureMessage({kOutputRefused, 0, error}, error).c_str(), stderr);
    std::exit(kOutputRefused);
}

std::string outOfMemoryMessage(int32_t draw, int32_t blockSize) {
    return "\nCan't allocate enough memory for decompression.\n\tRequested " + std::to_string(draw) +
           " bytes for a block size of " + std::to_string(blockSize) +
           ".\n\tFind a machine with more memory, perhaps?\n";
}
}  // namespace

int32_t uncompressStream(FILE* input, FILE* output, uint32_t* crc32) {
    ByteSink sink = fileSink(output);
    uint32_t crc = 0;
    try {
        if (decodeMemberFromFile(theDecoder, input, sink, &crc) == DecodeOutcome::Decoded) *crc32 = crc;
    } catch (const DecodeError& e) {
        switch (e.failure) {
            case kOutputRefused: failedWrite(e.error);
            case kStreamEOF: compressedStreamEOF();
            case kBlockOverrun: blockOverrun();
            case kUnblockError: unblockError();
            case kOutOfMemory: {
                const int32_t n = e.blockSize100k * 100000;
                uncompressOutOfMemory(6 * n, n);
            }
        }
    }
    errno = 0;
    if (std::fflush(output) != 0 || std::ferror(output)) failedWrite(errno ? errno : EIO);
    return 0;
}

std::string decodeFailureMessage(const DecodeError& error, int errnum) {
    switch (error.failure) {
        case kOutputRefused: return std::string("Could not write output: ") + std::strerror(error.error) + "\n";
        case kStreamEOF:
            // The C library's report of the read that failed follows.
            return std::string("\nCompressed file ends unexpectedly;\n\tperhaps it is corrupted?  *Possible* reason "
                               "follows.\nMobek: ") +
                   std::strerror(errnum) + "\n";
        case kBlockOverrun:
            return "\nblock overrun during decompression,\n\twhich probably means the compressed file\n\tis "
                   "corrupted.\n";
        case kUnblockError:
            return "\ncompressed file didn't unblock correctly,\n\twhich probably means it is corrupted.\n";
        case kOutOfMemory: {
            const int32_t n = error.blockSize100k * 100000;
            return outOfMemoryMessage(6 * n, n);
        }
    }
    return "";
}

void printDecodeFailure(const DecodeError& error) {
    std::fputs(decodeFailureMessage(error, errno).c_str(), stderr);
}

void compressedStreamEOF() {
    printDecodeFailure({kStreamEOF});
    std::exit(kStreamEOF);
}

void blockOverrun() {
    printDecodeFailure({kBlockOverrun});
    std::exit(kBlockOverrun);
}

void unblockError() {
    printDecodeFailure({kUnblockError});
    std::exit(kUnblockError);
}

void uncompressOutOfMemory(int32_t draw, int32_t blockSize) {
    std::fputs(outOfMemoryMessage(draw, blockSize).c_str(), stderr);
    std::exit(kOutOfMemory);
}

}  // namespace zavex
