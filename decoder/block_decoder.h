// The member decoder: one compressed member stream in, its bytes and CRC-32 out.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "byte_io.h"
#include "decoder_state.h"

namespace zavex {

enum class DecodeOutcome {
    Decoded,         // the member was decoded completely; the CRC is set
    HeaderRejected,  // threshold above 9 or block size above 20: nothing written
};

// Decodes one member with the given state record. Bytes go to `output` in
// order; on DecodeOutcome::Decoded `*crc32` is the CRC-32 of all of them.
// Failures throw DecodeError after everything decoded before them has been
// handed to `output`. Safe to call on several threads with separate states.
DecodeOutcome decodeMember(DecoderState& s, ByteSource& input, ByteSink& output, uint32_t* crc32);

// The steps of decodeMember, for variants that split its work: the header
// and model set-up (HeaderRejected leaves nothing to decode); the symbols of
// the next block into the last column, with the check of its origin (which
// throws kUnblockError), returning whether it was the member's last; the
// reconstruction of that block and its output; the end of the stream.
DecodeOutcome startMember(DecoderState& s, ByteSource& input, ByteSink& output);
int32_t decodeBlockSymbols(DecoderState& s);
void reconstructBlock(DecoderState& s, int32_t thisIsTheLastBlock);
// The last step of reconstructBlock, once the block is unsorted into
// s.block: the perturbation undone, the byte runs expanded, the output.
void emitBlock(DecoderState& s, int32_t thisIsTheLastBlock);
void finishMember(DecoderState& s);
void checkOrigin(const DecoderState& s);
void checkOrigin(int32_t origPtr, int32_t last);

using MemberDecoder = DecodeOutcome (*)(DecoderState&, ByteSource&, ByteSink&, uint32_t*);

// The same over a stdio stream, from its current position; afterwards the
// stream stands right behind the last byte a bit was taken from.
DecodeOutcome decodeMemberFromFile(DecoderState& s, FILE* input, ByteSink& output, uint32_t* crc32,
                                   MemberDecoder decode = decodeMember);

// Bytes of `input` that the last decodeMember call took (header included).
uint64_t memberBytesConsumed(const DecoderState& s);

// Process-level entry point over stdio streams, using the module-level
// state. Reads the member from the current position of `input` and leaves it
// right behind the last byte a bit was taken from. Failures print their
// message on standard error and end the process with their exit code.
int32_t uncompressStream(FILE* input, FILE* output, uint32_t* crc32);

// The failure reports; none of them returns.
[[noreturn]] void compressedStreamEOF();
[[noreturn]] void blockOverrun();
[[noreturn]] void unblockError();
[[noreturn]] void uncompressOutOfMemory(int32_t draw, int32_t blockSize);

// The message of a failure; `errnum` is the errno of the read that failed,
// reported after an unexpected end of the stream.
std::string decodeFailureMessage(const DecodeError& error, int errnum);

// Prints the message of a failure on standard error (without exiting).
void printDecodeFailure(const DecodeError& error);

}  // namespace zavex
