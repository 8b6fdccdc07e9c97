// The file a member is written to, relative to a destination folder. A
// member that replaces an existing file is written beside it under a
// temporary name, synced, and renamed into place only once it has decoded
// with the right CRC, so a failure never loses the file. While a file is
// open here, an interrupt removes it; one left open when the object goes
// away is removed too.
#pragma once
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <string>

namespace zavex {

// Makes something under a fresh short name (the file's own name may already
// be as long as a folder allows) in a folder: `make` is tried with random
// names until it returns 0 or more, or fails for another reason than an
// existing name. Returns what `make` last returned; `temp` is the name.
int make_temporary(std::string* temp, const std::function<int(const std::string&)>& make);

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
    bool open(int dir_fd, const std::string& native_path, bool replacing, uint32_t attrib);

    FILE* stream() const { return stream_; }

    // After a failed write or a damaged member: a replacement is thrown away
    // and the existing file stays; an incomplete new file is removed. Does
    // nothing when open() failed. Keeps errno.
    void discard();

    // After success: flushes the file, gives it its time (its permissions
    // came with open()), and closes it; a replacement reaches the disk and
    // moves into place. On failure the file is discarded, errno tells why,
    // and false is returned.
    bool commit(time_t modification_time);

private:
    const std::string& working_name() const { return temp_path_.empty() ? final_path_ : temp_path_; }
    bool open_new(const std::string& native_path, uint32_t attrib);
    bool open_replacement(const std::string& native_path, uint32_t attrib);
    void close_quietly();
    void forget();

    int dir_fd_ = -1;
    FILE* stream_ = nullptr;
    std::string final_path_;
    std::string temp_path_;  // empty when writing the final name directly
};

}  // namespace zavex
