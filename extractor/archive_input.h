// Reading an archive's members by their positions: the bytes come from a
// buffer of the reader's own, refilled with pread, so a member whose name
// and data are already there costs no system call (a stream's seek from the
// end asks the kernel for the file's size and sets its position each time:
// four calls a member, on a tree of tiny files). Each thread has its own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "archive_dir.h"

namespace zavex {

class ArchiveInput {
public:
    ArchiveInput() = default;
    ArchiveInput(int fd, const Archive& archive) { attach(fd, archive); }
    ArchiveInput(const ArchiveInput&) = delete;
    ArchiveInput& operator=(const ArchiveInput&) = delete;

    // Reads `archive`, open at `fd`, from now on (-1: nothing); the
    // descriptor stays its owner's, and its position is never used.
    void attach(int fd, const Archive& archive) {
        fd_ = fd;
        size_ = archive.file_size;
    }
    // Where the member's area (its stored name, then its data) begins.
    uint64_t member_start(const file_entry& member) const { return size_ - uint32_t(member.file_offset); }
    // Up to `want` bytes at `offset`: where they are in the buffer, with
    // `got` set to how many there are (fewer at the end of the file, after a
    // failed read, and past 4 KB when the read does not go on from the last
    // one; at most 64 KB). They stay until the next call.
    const uint8_t* bytes_at(uint64_t offset, size_t want, size_t* got);

private:
    static constexpr size_t kBufferSize = size_t(1) << 16;
    static constexpr size_t kPage = 4096;
    int fd_ = -1;
    uint64_t size_ = 0;   // of the file, when its directory was read
    uint64_t start_ = 0;  // the file offset of buffer_[0]
    size_t filled_ = 0;
    uint8_t buffer_[kBufferSize];
};

// Reads the stored name at the start of the member's area; what cannot be
// read stays empty.
std::string read_stored_name(const file_entry& member, ArchiveInput& input);

}  // namespace zavex
