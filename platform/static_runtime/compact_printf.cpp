// The C library's formatted output for the small static extractor, through
// text_format: these definitions take the place of the compact C library's
// own (printf, fprintf and snprintf call them), which would bring in its
// whole formatter.
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "text_format.h"

namespace {

struct StreamOutput {
    FILE* stream;
    bool failed;
};

void to_stream(void* context, const char* bytes, size_t count) {
    StreamOutput& out = *static_cast<StreamOutput*>(context);
    if (!out.failed && fwrite(bytes, 1, count, out.stream) != count) out.failed = true;
}

struct BufferOutput {
    char* buffer;
    size_t room;  // bytes left for text, the closing NUL not counted
};

void to_buffer(void* context, const char* bytes, size_t count) {
    BufferOutput& out = *static_cast<BufferOutput*>(context);
    const size_t taken = count < out.room ? count : out.room;
    memcpy(out.buffer, bytes, taken);
    out.buffer += taken;
    out.room -= taken;
}

int counted(size_t total) { return total > size_t(INT_MAX) ? -1 : int(total); }

}  // namespace

extern "C" {

int vfprintf(FILE* stream, const char* format, va_list args) {
    StreamOutput out{stream, false};
    const size_t total = zavex::format_text(to_stream, &out, format, args);
    return out.failed ? -1 : counted(total);
}

int vsnprintf(char* buffer, size_t size, const char* format, va_list args) {
    char unused = '\0';
    BufferOutput out{size > 0 ? buffer : &unused, size > 0 ? size - 1 : 0};
    const size_t total = zavex::format_text(to_buffer, &out, format, args);
    *out.buffer = '\0';
    return counted(total);
}

}  // extern "C"
