// Running zavex and the archives it makes, and reading back what it stored.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "files.h"
#include "process.h"

namespace zavex::test {

// A fixed zone without daylight saving, five hours east of UTC: stored times
// are local, so a wrong zone shows.
constexpr const char* kZone = "TZ=ZVX-5";

ProcessResult zavex(const std::vector<std::string>& args, const std::string& cwd = "",
                    const std::string& stdin_data = "");
// Runs an archive in `cwd` and answers its question with "y".
ProcessResult run_archive(const std::string& archive, const std::string& cwd);

// One member as the archive's directories describe it.
struct StoredMember {
    std::string directory;  // "" or ending with "\"
    std::string name;
    uint32_t size = 0, compressed = 0, crc = 0;
    uint16_t date = 0, time = 0;
    uint8_t attrib = 0;
    uint64_t data_offset = 0;  // file position of the compressed stream
    std::string full_name() const { return directory + name; }
};

struct StoredArchive {
    std::vector<StoredMember> members;
    std::vector<std::string> paths;
    unsigned banner = 0;
    uint64_t start = 0;  // file position of the first member area
};

// Reads the trailer of the archive file's bytes; fails the test when it is not sound.
StoredArchive read_stored(const std::string& bytes);

// An unsigned archive with its extension area cut out: as an archive made
// elsewhere, or by a zavex from before the area, has it.
std::string without_extension_area(const std::string& bytes);

// A file's contents, whether it may be written, and its modification time.
struct FileState {
    std::string data;
    bool read_only = false;
    time_t mtime = 0;
    bool operator==(const FileState& o) const {
        return data == o.data && read_only == o.read_only && mtime == o.mtime;
    }
};
void PrintTo(const FileState& s, std::ostream* os);
// Every regular file below `root` by relative path; folders are implied.
std::map<std::string, FileState> snapshot(const std::string& root);

void make_dirs(const std::string& path);
void set_mtime(const std::string& path, time_t t);
// Names in `dir` (not recursive), sorted.
std::vector<std::string> names_in(const std::string& dir);

// Repeatable text of roughly `size` bytes that compresses like prose.
std::string generated_text(size_t size, uint32_t seed);

// 2001-02-03 04:05:06 UTC.
constexpr time_t kSomeTime = 981173106;

// A scratch folder; zavex runs in it.
class ArchiverTest : public ::testing::Test {
public:
    TempDir home;
    std::string at(const std::string& relative) const { return home.path + "/" + relative; }
    // Writes a file below the scratch folder, making its folders.
    void put(const std::string& relative, const std::string& data, unsigned mode = 0644, time_t mtime = kSomeTime);
    ProcessResult run(const std::vector<std::string>& args) { return zavex(args, home.path); }
    StoredArchive stored(const std::string& relative) const { return read_stored(read_file(at(relative))); }
    // Stored full names in member order.
    std::vector<std::string> stored_names(const std::string& relative) const;
};

}  // namespace zavex::test
