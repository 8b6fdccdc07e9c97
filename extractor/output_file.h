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
#include <string>

namespace zavex {

class OutputFile {
public:
    OutputFile() = default;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    ~OutputFile() { discard(); }

    // `replacing`: the name exists. Fails when the name cannot be written, as
    // when it is a folder or a file without write permission. The file gets
    // the permissions of `attrib` at once, so that a private member is never
    // readable by others while it is written. After a failure whatever has
    // the name stays exactly as it was.
    bool open(int dir_fd, const std::string& native_path, bool replacing, uint32_t attrib);

    FILE* stream() const { return stream_; }

    // After a failed write or a damaged member: a replacement is thrown away
    // and the existing file stays; an incomplete new file is removed. Does
    // nothing when open() failed. Keeps errno.
    void discard();

    // After success: flushes the file, gives it its time and attributes,
    // and closes it; a replacement reaches the disk and moves into place. On
    // failure the file is discarded, errno tells why, and false is returned.
    bool commit(time_t modification_time, uint32_t attrib);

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
