// zavex list, test and extract: the archive's members read with the
// extractor's own trailer readers, member extraction and decoder.
#pragma once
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
};

// Each returns the process exit code; messages go to standard error.
// `show_modes`: a column with the mode each file gets when extracted.
int list_archive(const std::string& archive, bool show_modes = false);
int test_archive(const std::string& archive, unsigned threads, int verbosity);
int extract_archive(const std::string& archive, const ExtractOptions& options);

}  // namespace zavex
