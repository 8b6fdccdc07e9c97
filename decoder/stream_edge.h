// The decoder as one step of a process, over stdio streams: the entry point
// for tools that want the process to end at the first failure. This is the
// only place where the decoder prints or ends the process.
#pragma once
#include <cstdint>
#include <cstdio>

namespace zavex {

// Decodes the member from the current position of `input` into `output`
// and leaves `input` right behind the last byte a bit was taken from. On a
// completed member `*crc32` is the CRC-32 of what was written; a rejected
// header writes nothing and leaves `*crc32` alone. Returns 0. A decoder
// failure ends the process through its report below; an output that
// refuses bytes (or cannot be flushed) ends it with kExitWriteFailed. Each
// call has a decoder record of its own.
int32_t uncompressStream(FILE* input, FILE* output, uint32_t* crc32);

// The failure reports: each prints its message on standard error and ends
// the process with its exit code; none of them returns.
[[noreturn]] void compressedStreamEOF();
[[noreturn]] void blockOverrun();
[[noreturn]] void unblockError();
[[noreturn]] void uncompressOutOfMemory(int32_t draw, int32_t blockSize);

}  // namespace zavex
