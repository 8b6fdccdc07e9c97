// Running damaged and hostile archives: the extractor program on an
// executable copy, and zavex list, test and extract in this process.
#pragma once
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "sfx_fixture.h"

namespace zavex::test {

// One executable archive, `home`/archive.sfx, whose trailer is replaced in
// place between runs (the extractor's bytes are written once). Runs happen
// in `home`/run, so that anything written beside it shows.
class SfxFile {
public:
    explicit SfxFile(const std::string& home);
    void set_trailer(const std::string& trailer);
    ProcessResult run(const std::vector<std::string>& args, const std::string& stdin_data = "") const;
    const std::string& path() const { return path_; }
    const std::string& run_dir() const { return run_dir_; }

private:
    std::string path_;
    std::string run_dir_;
    size_t program_size_;
};

// The run ended with a defined exit code and, unless it succeeded, with the
// message of that code; no sanitizer spoke.
testing::AssertionResult ended_with_a_known_outcome(const ProcessResult& r);

// What zavex list, test and extract return for an archive file, called in
// this process. Extraction goes to `target` (with -o when `overwrite`).
struct ZavexCodes {
    int list = -1, test = -1, extract = -1;
    std::string err;  // standard error of the three
};
ZavexCodes run_zavex(const std::string& archive, const std::string& target, bool overwrite = true);

// Creates `dir` (with its parents) and returns it.
std::string make_dir(const std::string& dir);

// Every name directly inside `dir`.
std::set<std::string> names_in(const std::string& dir);

// The largest regular file below `dir`, in bytes.
uint64_t largest_file_below(const std::string& dir);

}  // namespace zavex::test
