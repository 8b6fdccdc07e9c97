// The file a member is written to, relative to a destination folder. Every
// member is written beside its name under a temporary name and renamed into
// place only once it has decoded with the right CRC and size, so that a
// failure never loses a file it replaces and a killed run never leaves a
// partial file under a member's name; a replacement is synced first. While
// a file is open here, an interrupt removes it; one left open when the
// object goes away is removed too.
#pragma once
#include <sys/stat.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "extension_area.h"

namespace zavex {

// The temporary names beside the file `leaf`: ".zavex-" and 16 hexadecimal
// digits of a hash of `leaf` (short, since `leaf` may already be as long as
// a folder allows), then "-N" for the N-th further try. A run that was
// killed leaves its file under one of them, where the next run that writes
// `leaf` finds it.
std::string temporary_name(const std::string& leaf, unsigned attempt);

// Makes something beside `leaf` under its first free temporary name: `make`
// (called with the name) is tried until it returns 0 or more, or fails for
// another reason than an existing name. Names found taken are added to
// `taken` (when not null). Returns what `make` last returned; `temp` is the
// name.
template <class Make>
int make_temporary(const std::string& leaf, std::string* temp, std::vector<std::string>* taken, const Make& make) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        *temp = temporary_name(leaf, attempt);
        const int result = make(temp->c_str());
        if (result >= 0 || errno != EEXIST) return result;
        if (taken) taken->push_back(*temp);
    }
    return -1;
}

// Writes all `size` bytes at `data` to `fd`, again after a short write;
// false (errno tells why) when the file refuses them.
bool write_fully(int fd, const void* data, size_t size);

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // `native_path` in the folder `dir_fd`; no link is followed to it (the
    // caller opens `dir_fd` without following links either, see
    // open_parent_beneath). `replacing`: the name exists; only a regular
    // file this process may write is replaced, and it is only looked at, not
    // opened. Fails when the name cannot be written, as when it is a link, a
    // folder or a file without write permission; after a failure whatever
    // has the name stays exactly as it was. The file gets the permissions of
    // `attrib` at once, so that a private member is never readable by others
    // while it is written; never a set-user-ID, set-group-ID or sticky bit.
    // A replacement made by root gets the old file's owner and group.
    // `stamp`, when not null, gives the mode in place of `attrib`: its 0777
    // bits less the umask, for a new file and a replacement alike.
    // `unnamed_only`, for a thread that decodes ahead of the main one: only
    // a new file without a name, given `native_path` by commit() on the main
    // thread later, and nothing registered for an interrupt (an unnamed
    // file leaves nothing); fails where no unnamed file can be made.
    bool open(int dir_fd, const std::string& native_path, bool replacing, uint32_t attrib,
              const format::FileStamp* stamp = nullptr, bool unnamed_only = false);

    // The open file, written directly (no stdio stream: a file of a few
    // bytes takes one write), or with write().
    int fd() const { return fd_; }
    bool write(const void* data, size_t size) { return write_fully(fd_, data, size); }

    // The folder the file is named in from now on: the same folder, opened
    // anew by the thread that names the file (the one that wrote it may
    // close its own). Only for a new file.
    void use_folder(int dir_fd) { dir_fd_ = dir_fd; }

    // Temporary names beside the file that something else held when open()
    // looked for one: as a rule, what an earlier run left when it was
    // killed. They are left as they are.
    const std::vector<std::string>& names_taken() const { return names_taken_; }

    // After a failed write or a damaged member: a replacement is thrown away
    // and the existing file stays; an incomplete new file is removed. Does
    // nothing when open() failed. Keeps errno.
    void discard();

    // After success: gives the file its time (none with -1 and 0: a file
    // written ahead has its own already; its permissions came with open()),
    // closes it and moves it into place; a replacement
    // reaches the disk first. A new file takes its name only while nothing
    // else has it. On failure the file is discarded, errno tells why, and
    // false is returned.
    bool commit(time_t modification_time, long nanoseconds = 0);

private:
    bool open_new(uint32_t attrib, const format::FileStamp* stamp, bool unnamed_only = false);
    bool open_replacement(const std::string& native_path, uint32_t attrib, const format::FileStamp* stamp);
    bool open_temporary(mode_t mode, bool exact_mode, const struct stat* replaced);
    bool take_file(int fd, bool set_mode, mode_t mode, const struct stat* replaced);
    void close_quietly();
    void forget();

    int dir_fd_ = -1;
    int fd_ = -1;
    bool replacing_ = false;
    bool unnamed_ = false;  // a new file opened without a name, given one when committed
    std::string final_path_;
    std::string temp_path_;
    std::vector<std::string> names_taken_;
};

}  // namespace zavex
