// Byte sources and sinks the decoder reads from and writes to.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace zavex {

// A pull source of bytes. `next`/`end` is the current window; `refill`
// replaces it with the following bytes and returns false at end of input
// (or on a read error).
struct ByteSource {
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    bool (*refill)(ByteSource& self) = nullptr;
    void* context = nullptr;
};

// A push sink: `write` takes each finished chunk of output, in order.
// It may throw to stop decoding (for example when a size limit is passed).
struct ByteSink {
    void (*write)(void* context, const uint8_t* data, size_t len) = nullptr;
    void* context = nullptr;
};

// Source over a memory buffer (no refill).
ByteSource memorySource(const uint8_t* data, size_t len);

// Sink that writes to a stdio stream with fwrite; a write it refuses
// throws DecodeError kOutputRefused.
ByteSink fileSink(FILE* out);

}  // namespace zavex
