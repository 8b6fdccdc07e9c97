// The files and folders named on the command line, turned into members.
#pragma once
#include <sys/types.h>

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
    uint8_t attrib = 0;      // the attribute word, from the file's mode
};

// The attribute word for a file of this mode: read-only when nobody may
// write it, else the archive bit; the executable bit when anyone may run
// it; the private bit when others have no permission at all.
uint8_t attrib_for_mode(mode_t mode);

struct CollectOptions {
    std::string base_dir;         // -C: names are relative to it, sources read from it
    bool follow_symlinks = false;
};

struct CollectResult {
    std::vector<InputFile> files;   // in stable sorted order
    std::vector<std::string> warnings;
    bool had_errors = false;        // something named does not exist
    size_t unreadable = 0;          // files and folders left out as unreadable
};

// Walks every argument (a file or a folder, recursively). Names are stored
// as the argument's path relative to the current folder (or to base_dir),
// without leading "/" and ".." parts, "\" separated. What
// cannot be stored is reported and left out: special files, unreadable files
// and folders, empty folders, symbolic links (unless followed; then also those that are
// broken or lead back into a folder being walked), names over 255 bytes,
// destination names over 256. A named path that does not exist is an error.
CollectResult collect_inputs(const std::vector<std::string>& arguments, const CollectOptions& options);

}  // namespace zavex
