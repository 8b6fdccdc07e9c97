/*
 * Fills a buffer from a given file offset with pread, which leaves the descriptor's own position
 * alone, going on after short reads and interrupted calls.
 */
#include "read_at.h"

#include <unistd.h>

#include <cerrno>

namespace zavex {

bool read_exactly(int fd, uint64_t offset, void* out, size_t size) {
    uint8_t* p = static_cast<uint8_t*>(out);
    while (size > 0) {
        const ssize_t n = pread(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n, offset += uint64_t(n), size -= size_t(n);
    }
    return true;
}

}  // namespace zavex
