// The file a member is written to. A member that replaces an existing file
// is written beside it under a temporary name, synced, and renamed into place
// only once it has decoded with the right CRC, so a failure never loses the
// file. While a file is open here, an interrupt removes it.
#pragma once
#include <cstdio>
#include <string>

namespace zavex {

struct OutputFile {
    FILE* stream = nullptr;
    std::string final_path;
    std::string temp_path;  // empty when writing the final name directly
};

// `replacing`: the name exists. Fails when the name cannot be written, as
// when it is a folder or a file without write permission.
bool open_output_file(const std::string& native_path, bool replacing, OutputFile* out);

// After a decoding failure: a replacement is thrown away and the existing
// file stays; a new file keeps what was decoded into it.
void abandon_output_file(OutputFile* out);

// After a failed write: a replacement is thrown away and the existing file
// stays; an incomplete new file is removed.
void discard_output_file(OutputFile* out);

// After success: flushes and closes the file and moves a replacement into
// place once its data is on the disk. On failure the file is discarded as by
// discard_output_file, errno tells why, and false is returned.
bool commit_output_file(OutputFile* out);

}  // namespace zavex
