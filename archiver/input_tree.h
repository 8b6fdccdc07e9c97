// The files and folders named on the command line, turned into members.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "extension_area.h"

namespace zavex {

struct InputFile {
    std::string source;      // where to read it (native path)
    std::string directory;   // stored directory path, "" or ending with "\"
    std::string name;        // stored bare name
    uint64_t size = 0;
    int64_t mtime = 0;
    uint8_t attrib = 0;      // the attribute word, from the file's mode
    format::FileStamp stamp; // mode and time to the nanosecond, for the metadata record
    bool is_link = false;    // a symbolic link stored as a link: its bytes are the target
    std::string link_target;
};

// The metadata record's entry for what `st` describes: its permission bits
// (never a set-ID or sticky bit) and its modification time.
format::FileStamp stamp_of(const struct stat& st);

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
    // Folders with nothing in them, as stored directory paths ending with "\".
    std::vector<std::string> empty_folders;
    // Every folder walked (empty or not) as a stored directory path, with
    // its mode and time, in the order walked.
    std::vector<std::pair<std::string, format::FileStamp>> folders;
    std::vector<std::string> warnings;
    bool had_errors = false;        // something named does not exist
    // Inputs left out for any reason but being a special file or a link
    // that -L cannot follow: the archive is written, but the run fails.
    size_t left_out = 0;
};

// Walks every argument (a file or a folder, recursively). Names are stored
// as the argument's path relative to the current folder (or to base_dir),
// without leading "/" and ".." parts, "\" separated. Symbolic links are
// stored as links (followed instead with follow_symlinks), empty folders as
// folders. What cannot be stored is reported and left out: special files,
// links that cannot be followed, unreadable files and folders, names over
// 255 bytes, destination names over 256, names holding "\", and names that
// extraction would change (a leading drive such as "c:"). A named path that
// does not exist is an error.
CollectResult collect_inputs(const std::vector<std::string>& arguments, const CollectOptions& options);

}  // namespace zavex
