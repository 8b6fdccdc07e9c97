// Files, folders and fixture data for tests.
#pragma once
#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace zavex::test {

// A fresh folder under the system's temporary folder (or `parent`), removed
// with its contents.
struct TempDir {
    explicit TempDir(const std::string& parent = "");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string path;
    std::string file(const std::string& name) const { return path + "/" + name; }
};

std::string read_file(const std::string& path);
void write_file(const std::string& path, const std::string& data, unsigned mode = 0644);
bool file_exists(const std::string& path);
// Every name below `root`, relative to it, folders ending in "/".
std::set<std::string> tree_of(const std::string& root);
// A folder in memory (/dev/shm) for tests that make a great many files, or
// "" (the usual temporary folder) where there is none.
std::string memory_folder();

std::vector<uint8_t> bytes_of(const std::string& s);
std::string string_of(const std::vector<uint8_t>& v);

// The shared corpus and vector folders, or "" when they are not beside the
// checkout (a user's clone); tests that need them skip then.
std::string corpus_dir();
std::string vectors_dir();
std::vector<std::string> corpus_files();  // full paths, sorted

// Deterministic pseudo-random bytes.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed);

// Path of a program built by this project (in the build folder).
std::string built_program(const std::string& name);

}  // namespace zavex::test

#define ZAVEX_REQUIRE_CORPUS()                                                                  \
    do {                                                                                        \
        if (zavex::test::corpus_dir().empty())                                                  \
            GTEST_SKIP() << "shared corpus not found beside the checkout (../shared/corpus)";   \
    } while (0)
#define ZAVEX_REQUIRE_VECTORS()                                                                 \
    do {                                                                                        \
        if (zavex::test::vectors_dir().empty())                                                 \
            GTEST_SKIP() << "shared vectors not found beside the checkout (../shared/vectors)"; \
    } while (0)
