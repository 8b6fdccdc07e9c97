// Extraction runs: an archive beside a fresh working folder "run", so that
// anything written outside the working folder can be seen.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "sfx_fixture.h"

namespace zavex::test {

inline SfxMember member(const std::string& name, const std::string& data, uint16_t path_index = 0) {
    SfxMember m;
    m.name = name;
    m.data = data;
    m.path_index = path_index;
    return m;
}

// Stored date and time fields as calendar time in UTC.
inline time_t utc_time(int year, int month, int day, int hours, int minutes, int seconds) {
    struct tm t {};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hours;
    t.tm_min = minutes;
    t.tm_sec = seconds;
    return timegm(&t);
}

// The default member date and time of SfxMember.
inline time_t default_member_time() { return utc_time(2003, 11, 2, 8, 0, 0); }

void set_mtime(const std::string& path, time_t t);
time_t mtime_of(const std::string& path);
unsigned mode_of(const std::string& path);  // permission bits, or ~0u when missing
bool is_directory(const std::string& path);
void make_directory(const std::string& path);

// Adds `count` members spread over nested folders ("d3\\sub1\\deep\\"),
// as a walk of a tree stores them: a folder's members together, a folder
// before its subfolders, some folders holding only subfolders; member `i`
// holds data_of(i). Returns each member's name as extracted ("d3/sub1/deep/m17").
std::vector<std::string> add_tree_of_members(SfxArchive& archive, size_t count,
                                             const std::function<std::string(size_t)>& data_of);

// An archive that zavex create made of a fresh tree of `count` tiny files
// in nested folders (as add_tree_of_members lays them out; file `i` holds
// data_of(i), is read-only when i % 7 == 0 and has a time of its own): its
// metadata record carries the files' modes and times, so that both programs
// name new files ahead. Made in `dir`.
struct CreatedTree {
    std::string archive;
    std::vector<std::string> names;  // the members in archive order, as extracted
    std::vector<std::string> data;   // by member
    std::vector<time_t> times;       // by member
    std::vector<unsigned> modes;     // by member
};
CreatedTree create_tree_archive(const std::string& dir, size_t count, const std::function<std::string(size_t)>& data_of);

// A copy of the archive at `path` that zavex create made, beside it, with
// member `index` damaged (its record's CRC does not match) and the archive's
// digest made again, so that the run meets the damage at that member.
std::string damage_member(const std::string& path, size_t index);

// The `names` (as tree_of gives them) and every folder they lie in.
std::set<std::string> with_folders(const std::vector<std::string>& names);

// Whether `tree` holds all of `expected` and nothing else but, perhaps, the
// folders that `name` lies in (made for it before it failed or was cut off).
::testing::AssertionResult holds_at_most_folders_of(const std::set<std::string>& tree,
                                                     const std::set<std::string>& expected, const std::string& name);

// For ProcessOptions::signal_when: the program `*pid` holds more than
// `bytes` in a file it writes below `dir` (an unnamed new file, or a
// replacement's temporary file).
struct OutputWatch {
    const int* pid;
    std::string dir;
    long bytes = 0;
};
bool output_has_grown(const void* watch);

class ExtractTest : public ::testing::Test {
protected:
    TempDir home;
    std::string cwd;
    SfxArchive archive;
    std::string sfx_path;

    ExtractTest();
    ~ExtractTest() override;

    std::string at(const std::string& name) const { return cwd + "/" + name; }

    // Builds the archive on first use.
    const std::string& sfx();

    // Confirms the prompt with "y", then `answers` answer the overwrite questions.
    ProcessResult extract(const std::vector<std::string>& args, const std::string& answers = "");

    // The title, count and prompt lines before the members' output.
    std::string prompt() { return prompt_text(unsigned(archive.members.size()) - (archive.banner ? 1 : 0), sfx()); }

    // The overwrite question for `ffname`, as it appears on standard error.
    static std::string question(const std::string& ffname) {
        return "File: " + ffname + "\nAlready Exists. Overwrite? y/n \n";
    }

private:
    mode_t saved_umask_;
};

}  // namespace zavex::test
