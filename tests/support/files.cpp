/*
 * Does the tests' work on disk: scratch folders that go away with their TempDir, whole files read
 * and written as binary strings, tree listings and repeatable input data. A file that cannot be
 * opened throws, so a test stops at the cause. A missing shared folder yields "" instead, which
 * the header's ZAVEX_REQUIRE macros turn into a skipped test.
 */
#include "files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zavex::test {

TempDir::TempDir(const std::string& parent) {
    std::string pattern = ((parent.empty() ? fs::temp_directory_path() : fs::path(parent)) / "zavex-test-XXXXXX").string();
    // mkdtemp replaces the six X's in place, so pattern holds the real folder name only after it
    // succeeds.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path = pattern;
}

TempDir::~TempDir() {
    // The error_code overloads report failures here rather than throwing out of the destructor. In
    // the loop a folder gets its permissions before the iterator steps into it, which opening it
    // may need.
    std::error_code ec;
    // Read-only files and folders made by tests must not block the clean-up.
    for (auto it = fs::recursive_directory_iterator(path, ec); it != fs::recursive_directory_iterator();
         it.increment(ec))
        fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

std::string memory_folder() { return access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : ""; }

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    std::ostringstream ss;
    // For an empty file this sets failbit on ss, but str() still returns "".
    ss << in.rdbuf();
    return ss.str();
}

void write_file(const std::string& path, const std::string& data, unsigned mode) {
    // A program that has just ended may hold its file busy a moment longer:
    // the system lets go of the image of a process of many threads after
    // the parent has seen it end.
    for (int tries = 0;; ++tries) {
        // Cleared so that an older ETXTBSY is not taken for this open's error. At most 500 waits
        // of 10 ms are made, about five seconds, before the throw.
        errno = 0;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        if (!out && errno == ETXTBSY && tries < 500) {
            usleep(10000);
            continue;
        }
        if (!out) throw std::runtime_error("cannot write " + path);
        out.write(data.data(), std::streamsize(data.size()));
        break;
    }
    // The stream is closed by now. chmod sets the exact mode, which the umask or an existing
    // file's old mode would otherwise decide.
    chmod(path.c_str(), mode);
}

bool file_exists(const std::string& path) {
    struct stat st;
    // lstat does not follow links, so a dangling symbolic link counts as existing.
    return lstat(path.c_str(), &st) == 0;
}

std::set<std::string> tree_of(const std::string& root) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) rel += "/";
        names.insert(rel);
    }
    return names;
}

std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }
std::string string_of(const std::vector<uint8_t>& v) { return {v.begin(), v.end()}; }

namespace {
std::string shared_subdir(const char* name) {
    const std::string dir = std::string(ZAVEX_SHARED_DIR) + "/" + name;
    return fs::is_directory(dir) ? dir : std::string();
}
}  // namespace

std::string corpus_dir() { return shared_subdir("corpus"); }
std::string vectors_dir() { return shared_subdir("vectors"); }

std::vector<std::string> corpus_files() {
    std::vector<std::string> files;
    const std::string dir = corpus_dir();
    if (dir.empty()) return files;
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.is_regular_file()) files.push_back(entry.path().string());
    // Directory iteration has no specified order; sorting keeps runs comparable.
    std::sort(files.begin(), files.end());
    return files;
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    // Keeps the low 8 bits of each draw. The standard fixes mt19937's sequence, so a seed gives
    // the same bytes on every platform, and a smaller n gives a prefix of them.
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

std::string built_program(const std::string& name) { return std::string(ZAVEX_BUILD_DIR) + "/" + name; }

}  // namespace zavex::test
