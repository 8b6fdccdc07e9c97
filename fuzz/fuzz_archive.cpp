// zavex list, test and extract on arbitrary files. Byte 0 picks extract
// options; the rest is the archive file. Findings beyond crashes: a file
// written outside the target folder, the archive itself changed, or an
// extracted file larger than any member's stored size.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "archive_format.h"
#include "extraction.h"
#include "fuzz_support.h"
#include "read_commands.h"

namespace fs = std::filesystem;
using zavex::fuzz::require;

namespace {

// Above this much claimed member data an input is passed over: decoding it
// would only repeat what smaller inputs cover, much more slowly.
constexpr uint64_t kMaxClaimedData = 16u << 20;

void write_whole(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    require(f != nullptr, "cannot write the archive file");
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

std::string read_whole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The members' claimed data, or 0 when the trailer is not readable; the
// largest stored size goes to `largest`, the number of link members to
// `links`.
uint64_t claimed_data(const std::string& archive, uint64_t* largest, size_t* links) {
    FILE* f = std::fopen(archive.c_str(), "rb");
    uint64_t total = 0;
    *largest = 0;
    *links = 0;
    try {
        // Without paths, as with --junk-paths: the records that a kept-paths
        // reading refuses are accepted then, so this reading sees them all.
        const zavex::Archive read = zavex::read_archive(f, false);
        for (const zavex::file_entry& m : read.files) {
            total += m.uncompressed_file_size;
            if (m.uncompressed_file_size > *largest) *largest = m.uncompressed_file_size;
            if (m.attrib & zavex::format::kAttribLink) ++*links;
        }
    } catch (const zavex::Failure&) {
    }
    std::fclose(f);
    return total;
}

// Links come only from link members (the walk does not follow them).
void check_tree(const std::string& target, uint64_t largest, size_t links) {
    std::error_code ec;
    size_t made = 0;
    for (auto it = fs::recursive_directory_iterator(target, fs::directory_options::none, ec);
         it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (ec) break;
        if (it->is_symlink(ec)) require(++made <= links, "a symbolic link was created with no link member");
        else if (it->is_regular_file(ec)) require(it->file_size(ec) <= largest, "file larger than any stored size");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Members go to standard output with --stdout; keep them off the terminal.
    if (!std::freopen("/dev/null", "w", stdout)) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string& scratch = zavex::fuzz::scratch_dir();
    zavex::fuzz::empty_dir(scratch);
    const std::string archive = scratch + "/archive.sfx";
    const std::string outer = scratch + "/out";
    const std::string target = outer + "/target";
    write_whole(archive, data + 1, size - 1);
    fs::create_directory(outer);

    uint64_t largest = 0;
    size_t links = 0;
    if (claimed_data(archive, &largest, &links) > kMaxClaimedData) return 0;

    zavex::list_archive(archive);
    zavex::test_archive(archive, 1, 0);

    const uint8_t bits = data[0];
    zavex::ExtractOptions o;
    o.target_dir = target;
    o.overwrite = bits & 1;
    o.junk_paths = bits & 2;
    o.to_stdout = bits & 4;
    o.never_overwrite = bits & 8;
    o.update = bits & 16;
    o.case_sensitive = bits & 32;
    if (bits & 64) o.include_masks = {"*a*"};
    o.verbosity = 0;
    o.threads = 4;  // members decoded ahead by three workers
    const std::string cwd = fs::current_path().string();
    // Twice, so that the second run meets the files of the first.
    for (int round = 0; round < ((bits & 128) ? 2 : 1); ++round) zavex::extract_archive(archive, o);
    require(fs::current_path().string() == cwd, "extraction changed the working folder");

    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(scratch, ec))
        require(entry.path() == archive || entry.path() == outer, "a file was written outside the target folder");
    for (const auto& entry : fs::directory_iterator(outer, ec))
        require(entry.path() == target, "a file was written outside the target folder");
    require(read_whole(archive) == std::string(reinterpret_cast<const char*>(data) + 1, size - 1),
            "the archive was changed");
    if (fs::exists(target)) check_tree(target, largest, links);
    return 0;
}
