#include "archive_input.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace zavex {

// A read that goes on from the buffer's bytes fills it whole; one elsewhere
// (members taken out of order) reads a page. Some file systems give fewer
// bytes than asked before the end of the file: the reads go on until the
// page is there. (A read of a file is not cut short by a signal; a failed
// one finds nothing, which the member's decoding then reports.)
const uint8_t* ArchiveInput::bytes_at(uint64_t offset, size_t want, size_t* got) {
    const bool onwards = offset >= start_ && offset - start_ <= filled_;
    if (!onwards || want > filled_ - (offset - start_)) {
        const size_t size = onwards ? kBufferSize : kPage;
        start_ = offset;
        filled_ = 0;
        ssize_t n;
        do n = pread(fd_, buffer_ + filled_, size - filled_, off_t(offset + filled_));
        while (n > 0 && (filled_ += size_t(n)) < kPage);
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
