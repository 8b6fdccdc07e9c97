// zavex list, test and extract: the archive's members read with the
// extractor's own trailer readers, member extraction and decoder.
#pragma once
#include <cstdio>
#include <string>
#include <vector>

namespace zavex {

struct ExtractOptions {
    std::vector<std::string> include_masks;
    std::vector<std::string> exclude_masks;
    std::string target_dir;     // created if missing; "" = current folder
    bool never_overwrite = false;   // -n
    bool overwrite = false;         // -o
    bool freshen = false;           // -f
    bool update = false;            // -u
    bool junk_paths = false;        // -j
    bool case_sensitive = false;    // -c
    bool to_stdout = false;         // -p
    int verbosity = 1;
    unsigned threads = 1;           // the run's thread budget
};

// Which members list takes: all without include masks.
struct ListOptions {
    std::vector<std::string> include_masks;
    std::vector<std::string> exclude_masks;
    bool show_modes = false;  // a column with the mode each file gets when extracted, and the extension area
};

// Each returns the process exit code; messages go to standard error. An
// include mask that matches no member is named and makes the code 1.
int list_archive(const std::string& archive, const ListOptions& options = {});
// `threads`: the run's thread budget (at most that many threads busy).
int test_archive(const std::string& archive, unsigned threads, int verbosity);
int extract_archive(const std::string& archive, const ExtractOptions& options);

// The archive file opened for reading, or null with errno set: a folder,
// which opens but cannot be read, gives EISDIR.
FILE* open_archive_file(const std::string& archive);

}  // namespace zavex
