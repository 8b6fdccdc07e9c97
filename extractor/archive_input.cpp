#include "archive_input.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zavex {

// A read that goes on from the buffer's bytes fills it whole; one elsewhere
// (members taken out of order) reads a page. (A read of
// a file is not cut short by a signal; a failed one finds nothing, which
// the member's decoding then reports.)
const uint8_t* ArchiveInput::bytes_at(uint64_t offset, size_t want, size_t* got) {
    const bool onwards = offset >= start_ && offset - start_ <= filled_;
    if (!onwards || want > filled_ - (offset - start_)) {
        const size_t size = onwards ? kBufferSize : kPage;
        const ssize_t n = pread(fd_, buffer_, size, off_t(offset));
        start_ = offset;
        filled_ = n > 0 ? size_t(n) : 0;
    }
    const size_t at = size_t(offset - start_);
    *got = std::min(want, filled_ - at);
    return buffer_ + at;
}

std::string read_stored_name(const file_entry& member, ArchiveInput& input) {
    size_t got = 0;
    const char* name =
        reinterpret_cast<const char*>(input.bytes_at(input.member_start(member), member.filename_length, &got));
    return std::string(name, strnlen(name, got));  // a stored name ends at its first NUL
}

}  // namespace zavex
