// The file a member is written to. A member that replaces an existing file
// is written beside it under a temporary name and renamed into place only
// once it has decoded with the right CRC, so a failure never loses the file.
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

// After a failure: a replacement is thrown away, the existing file stays.
void abandon_output_file(OutputFile* out);

// After success: closes the file and moves a replacement into place.
bool commit_output_file(OutputFile* out);

}  // namespace zavex
