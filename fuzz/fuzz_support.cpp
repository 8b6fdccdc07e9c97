/*
 * Gives the fuzz targets argument splitting, one scratch folder per process, and a check that
 * aborts so that the fuzzer records a failed condition as a crash.
 */
#include "fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace zavex::fuzz {

std::vector<std::string> split_at_nul(const uint8_t* data, size_t size, size_t max_parts) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        // Once max_parts strings exist, later NULs stay in the last one: "a\0b\0c" with a limit of
        // 2 gives "a" and "b\0c". Empty input still gives one empty string, so callers may read
        // parts[0].
        if (data[i] == 0 && parts.size() < max_parts)
            parts.emplace_back();
        else
            parts.back() += char(data[i]);
    }
    return parts;
}

const std::string& scratch_dir() {
    static const std::string dir = [] {
        std::string tmpl = (fs::temp_directory_path() / "zavex-fuzz-XXXXXX").string();
        // mkdtemp replaces the X's in place, so tmpl holds the real folder name afterwards.
        if (!mkdtemp(tmpl.data())) std::abort();
        return tmpl;
    }();
    return dir;
}

void empty_dir(const std::string& dir) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        // Members may leave folders without write or search permission.
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(entry.path(), ec);
    }
}

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

}  // namespace zavex::fuzz
