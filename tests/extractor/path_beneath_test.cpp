// Opening a member's folder beneath the destination: no symbolic link is
// followed in any component, by openat2 and by the component walk alike,
// and nothing is made outside the destination.
#include "path_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "files.h"

namespace {

namespace fs = std::filesystem;
using zavex::test::TempDir;

using Opener = int (*)(int, const std::string&, bool);

struct Case {
    const char* name;
    std::string path;             // below the destination "dest"
    bool create;
    int expected_errno;           // 0: opened
    // Checked after a refusal as well; a folder that is made but not listed here goes unnoticed
    // unless it lies in outside/.
    std::vector<std::string> made;  // folders expected afterwards, below "dest"
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// dest/ holds: sub/ (a folder), file (a file), up -> ../outside,
// sub/back -> ../../outside, dangling -> ../outside/none.
class Beneath : public testing::TestWithParam<std::tuple<Case, bool>> {
protected:
    TempDir home;
    std::string dest = home.file("dest");
    std::string outside = home.file("outside");

    void SetUp() override {
        fs::create_directories(dest + "/sub");
        fs::create_directories(outside);
        zavex::test::write_file(dest + "/file", "x");
        // A link's target is resolved from the folder holding the link: one ".." leads from dest/
        // to home, but from dest/sub/ it takes two.
        ASSERT_EQ(symlink("../outside", (dest + "/up").c_str()), 0);
        ASSERT_EQ(symlink("../../outside", (dest + "/sub/back").c_str()), 0);
        ASSERT_EQ(symlink("../outside/none", (dest + "/dangling").c_str()), 0);
    }
};

TEST_P(Beneath, FollowsNoLinkAndStaysInside) {
    const auto& [c, walk] = GetParam();
    const Opener open_folder = walk ? zavex::walk_folder_beneath : zavex::open_folder_beneath;
    const zavex::FolderFd base(open(dest.c_str(), O_RDONLY | O_DIRECTORY));
    // Cleared so that an error left by an earlier call cannot pass for the expected one.
    errno = 0;
    const zavex::FolderFd folder(open_folder(base.get(), c.path, c.create));
    if (c.expected_errno == 0) {
        ASSERT_TRUE(folder.is_open()) << std::strerror(errno);
        // The descriptor is the folder named, and serves the *at calls.
        ASSERT_EQ(mkdirat(folder.get(), "probe", 0755), 0);
        // The probe was made through the descriptor and is looked up by path, so it is found only
        // if both name the same folder. An empty path gives dest//probe, where the doubled slash
        // does no harm.
        EXPECT_TRUE(fs::is_directory(dest + "/" + c.path + "/probe"));
    } else {
        EXPECT_FALSE(folder.is_open());
        EXPECT_EQ(errno, c.expected_errno) << std::strerror(errno);
    }
    for (const std::string& made : c.made) EXPECT_TRUE(fs::is_directory(dest + "/" + made)) << made;
    EXPECT_TRUE(fs::is_empty(outside));
    // is_symlink looks at the link itself, so a folder put in its place would fail here.
    EXPECT_TRUE(fs::is_symlink(dest + "/up"));
}

// The path sub/../.. steps from dest/sub to dest and then above the base, hence EXDEV;
// sub/back/new passes the real folder sub and stops at the link back with ELOOP.
const Case kCases[] = {
    {"Itself", "", false, 0, {}},
    {"Dot", ".", false, 0, {}},
    {"Existing", "sub", false, 0, {}},
    {"DoubledSlashes", "sub//.", false, 0, {}},
    {"Missing", "new/deeper", false, ENOENT, {}},
    {"MissingMade", "new/deeper", true, 0, {"new", "new/deeper"}},
    {"LinkFirst", "up", false, ELOOP, {}},
    {"LinkFirstNotMadeThrough", "up/new", true, ELOOP, {}},
    {"LinkInTheMiddle", "sub/back/new", true, ELOOP, {}},
    {"DanglingLink", "dangling/new", true, ELOOP, {}},
    {"FileOnTheWay", "file/new", true, ENOTDIR, {}},
    {"ParentComponent", "sub/../..", false, EXDEV, {}},
    {"Absolute", "/tmp", false, EXDEV, {}},
};

// Bool() yields false and true, so the 13 cases make 26 tests, one per path and opener.
INSTANTIATE_TEST_SUITE_P(Paths, Beneath, testing::Combine(testing::ValuesIn(kCases), testing::Bool()),
                         [](const testing::TestParamInfo<std::tuple<Case, bool>>& param_info) {
                             // Test names must be unique, so the suffix tells the two runs of a
                             // case apart, as in Dot_Openat2 and Dot_Walk.
                             return std::string(std::get<0>(param_info.param).name) +
                                    (std::get<1>(param_info.param) ? "_Walk" : "_Openat2");
                         });

TEST(OpenParentBeneath, SplitsOffTheLastComponent) {
    TempDir home;
    fs::create_directories(home.file("a/b"));
    const zavex::FolderFd base(open(home.path.c_str(), O_RDONLY | O_DIRECTORY));
    std::string last;
    // The last component is not opened: "name" does not exist yet and create is false, still the
    // call must succeed.
    const zavex::FolderFd parent(zavex::open_parent_beneath(base.get(), "a/b/name", false, &last));
    ASSERT_TRUE(parent.is_open());
    EXPECT_EQ(last, "name");
    ASSERT_EQ(mkdirat(parent.get(), last.c_str(), 0755), 0);
    EXPECT_TRUE(fs::is_directory(home.file("a/b/name")));
    // With no slash there is no folder to descend into, yet a parent must open, and last must lose
    // its earlier value "name".
    const zavex::FolderFd here(zavex::open_parent_beneath(base.get(), "alone", false, &last));
    EXPECT_TRUE(here.is_open());
    EXPECT_EQ(last, "alone");
}

}  // namespace
