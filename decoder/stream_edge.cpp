#include "stream_edge.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "decoder.h"
#include "failure_message.h"

namespace zavex {
namespace {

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

// A write the output refuses stops the decoder; nothing after it counts.
void writeToFile(void* context, const uint8_t* data, size_t len) {
    errno = 0;
    if (std::fwrite(data, 1, len, static_cast<FILE*>(context)) != len)
        throw DecodeError{kOutputRefused, 0, errno ? errno : EIO};
}

// Decodes from the current position of `input`; afterwards the stream
// stands right behind the last byte a bit was taken from.
DecodeOutcome decodeFromFile(DecoderState& s, FILE* input, ByteSink& output, uint32_t* crc32) {
    FileSourceContext ctx;
    ctx.file = input;
    ByteSource src;
    src.refill = refillFromFile;
    src.context = &ctx;
    const DecodeOutcome outcome = decodeMember(s, src, output, crc32);
    // Step back over what was read beyond the member.
    const uint64_t unused = ctx.bytesRead - memberBytesConsumed(s);
    if (unused > 0) fseeko(input, -off_t(unused), SEEK_CUR);
    return outcome;
}

[[noreturn]] void failedWrite(int error) {
    std::fputs(decodeFailureMessage({kOutputRefused, 0, error}, error).c_str(), stderr);
    std::exit(kExitWriteFailed);
}

// Prints the failure's message (with the report of the read that failed,
// after an unexpected end) and ends the process with its code.
[[noreturn]] void reportAndExit(DecodeFailure failure) {
    std::fputs(decodeFailureMessage({failure}, errno).c_str(), stderr);
    std::exit(failure);
}

}  // namespace

int32_t uncompressStream(FILE* input, FILE* output, uint32_t* crc32) {
    DecoderState state;
    ByteSink sink{writeToFile, output};
    uint32_t crc = 0;
    try {
        if (decodeFromFile(state, input, sink, &crc) == DecodeOutcome::Decoded) *crc32 = crc;
    } catch (const DecodeError& e) {
        switch (e.failure) {
            case kOutputRefused: failedWrite(e.error);
            case kStreamEOF: compressedStreamEOF();
            case kBlockOverrun: blockOverrun();
            case kUnblockError: unblockError();
            case kOutOfMemory: {
                const int32_t n = blockBytes(e.blockSize100k);
                uncompressOutOfMemory(6 * n, n);
            }
        }
    }
    errno = 0;
    if (std::fflush(output) != 0 || std::ferror(output)) failedWrite(errno ? errno : EIO);
    return 0;
}

void compressedStreamEOF() { reportAndExit(kStreamEOF); }

void blockOverrun() { reportAndExit(kBlockOverrun); }

void unblockError() { reportAndExit(kUnblockError); }

void uncompressOutOfMemory(int32_t draw, int32_t blockSize) {
    std::fputs(outOfMemoryMessage(draw, blockSize).c_str(), stderr);
    std::exit(kOutOfMemory);
}

}  // namespace zavex
