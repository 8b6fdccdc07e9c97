// The files and folders named on the command line, turned into members.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zavex {

struct InputFile {
    std::string source;      // where to read it (native path)
    std::string directory;   // stored directory path, "" or ending with "\"
    std::string name;        // stored bare name
    uint64_t size = 0;
    int64_t mtime = 0;
    bool read_only = false;
};

struct CollectOptions {
    std::string base_dir;         // -C: names are relative to it, sources read from it
    bool follow_symlinks = false;
};

struct CollectResult {
    std::vector<InputFile> files;   // in stable sorted order
    std::vector<std::string> warnings;
    bool had_errors = false;        // something named could not be read
};

// Walks every argument (a file or a folder, recursively). Names are stored
// relative to the argument's parent (or to base_dir), "\" separated. What
// cannot be stored is reported and left out: special files, symbolic links
// (unless followed), names over 255 bytes, destination names over 256.
CollectResult collect_inputs(const std::vector<std::string>& arguments, const CollectOptions& options);

}  // namespace zavex
