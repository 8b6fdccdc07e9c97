#include "create_path.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "files.h"

namespace {

namespace fs = std::filesystem;
using zavex::test::TempDir;

// Works in `dir` for the lifetime of the object, then goes back.
// The folder the paths are taken relative to, open as a descriptor.
class FolderFd {
public:
    explicit FolderFd(const std::string& dir) : fd(open(dir.c_str(), O_RDONLY | O_DIRECTORY)) {}
    ~FolderFd() { close(fd); }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    const int fd;
};

struct Case {
    const char* name;
    std::vector<std::string> dirs;   // existing before the call
    std::vector<std::string> files;  // existing before the call
    std::string path;                // stored form, relative to the working folder
    uint32_t expected;
    std::set<std::string> after;  // the whole tree afterwards (folders end in "/")
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CreatePath : public testing::TestWithParam<Case> {};

TEST_P(CreatePath, CreatesTheMissingComponents) {
    const Case& c = GetParam();
    TempDir dir;
    for (const auto& d : c.dirs) fs::create_directories(dir.file(d));
    for (const auto& f : c.files) zavex::test::write_file(dir.file(f), "x");

    const FolderFd folder(dir.path);
    const uint32_t result = zavex::check_creat_path(folder.fd, c.path);
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(zavex::test::tree_of(dir.path), c.after);
}

const std::string kTooLong(300, 'x');  // no file system takes a component this long

const Case kCases[] = {
    {"SingleNew", {}, {}, "a\\", 1, {"a/"}},
    {"SingleNewNoTrailingBackslash", {}, {}, "a", 1, {"a/"}},
    {"AllNew", {}, {}, "a\\b\\c\\", 1, {"a/", "a/b/", "a/b/c/"}},
    {"AllNewNoTrailingBackslash", {}, {}, "a\\b\\c", 1, {"a/", "a/b/", "a/b/c/"}},
    {"FirstExists", {"a"}, {}, "a\\b\\c\\", 1, {"a/", "a/b/", "a/b/c/"}},
    {"AllButLastExist", {"a/b"}, {}, "a\\b\\c", 1, {"a/", "a/b/", "a/b/c/"}},
    {"AlreadyThere", {"a/b"}, {}, "a\\b\\", 1, {"a/", "a/b/"}},
    {"NamesAFile", {}, {"f"}, "f\\", 1, {"f"}},
    {"FileInTheMiddle", {"a"}, {"a/f"}, "a\\f\\x\\", 0, {"a/", "a/f"}},
    {"FileFirst", {}, {"f"}, "f\\x\\y\\", 0, {"f"}},
    {"Empty", {}, {}, "", 0, {}},
    {"FailureKeepsEarlierComponents", {}, {}, "n\\" + kTooLong + "\\z\\", 0, {"n/"}},
};

INSTANTIATE_TEST_SUITE_P(Paths, CreatePath, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param_info) { return param_info.param.name; });

// A leading backslash starts at the root, which is never tested or created by
// itself. The extractor strips leading separators before it gets here, so the
// case is shown with the temporary folder's own absolute name.
TEST(CreatePathFromRoot, LeadingBackslashStartsAtTheRoot) {
    TempDir dir;
    std::string stored = dir.path + "/new/sub/";
    std::replace(stored.begin(), stored.end(), '/', '\\');
    ASSERT_EQ(stored[0], '\\');
    EXPECT_EQ(zavex::check_creat_path(AT_FDCWD, stored), 1u);
    EXPECT_EQ(zavex::test::tree_of(dir.path), (std::set<std::string>{"new/", "new/sub/"}));
}

}  // namespace
