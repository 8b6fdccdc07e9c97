// The record of what threads working ahead of the main thread put on the
// disk, on a real folder: the folders made on a file's way, the files named
// ahead, what stays once a member is passed, and what is undone (only what
// the record made, and only while it is still what was made).
#include "ahead_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <set>
#include <string>
#include <vector>

#include "files.h"
#include "output_file.h"

namespace fs = std::filesystem;

// While armed (>= 0), this thread's allocations fail once so many more have
// been made, as when the heap has no room left. Every form of new and
// delete is replaced, so that all blocks come from malloc (none inlined: to
// the compiler, the blocks are operator new's, not malloc's).
thread_local long allocations_left = -1;

__attribute__((noinline)) void* operator new(size_t size) {
    if (allocations_left == 0) throw std::bad_alloc();
    if (allocations_left > 0) --allocations_left;
    if (void* block = std::malloc(size ? size : 1)) return block;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& n) noexcept { return operator new(size, n); }
__attribute__((noinline)) void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete(void* block, size_t) noexcept { operator delete(block); }
void operator delete[](void* block, size_t) noexcept { operator delete(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { operator delete(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { operator delete(block); }

namespace zavex {
namespace {

using test::read_file;
using test::TempDir;
using test::tree_of;
using test::write_file;
using Tree = std::set<std::string>;

// A fresh destination folder and its descriptor (it outlives the record).
struct Destination {
    TempDir home;
    const int fd = open(home.path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ~Destination() { close(fd); }
    Tree tree() const { return tree_of(home.path); }
    std::string file(const std::string& name) const { return home.file(name); }
};

// Writes `data` into a new unnamed file in the folder of `hold`, as a
// worker does; false when it cannot be made.
bool write_unnamed(AheadNames& names, int hold, const std::string& leaf, const std::string& data,
                   OutputFile& file) {
    return file.open(names.folder_fd(hold), leaf, false, 0, nullptr, true) && file.write(data.data(), data.size());
}

// Member `index`'s file `leaf` holding `data`, written in the folder `dir`
// (made if need be) and named ahead: its slot, or -1.
int name_ahead(AheadNames& names, size_t index, const std::string& dir, const std::string& leaf,
               const std::string& data = "ahead") {
    const int hold = names.hold_folder(dir);
    if (hold < 0) return -1;
    OutputFile file;
    const int slot = write_unnamed(names, hold, leaf, data, file) ? names.name_file(index, hold, leaf, file, false) : -1;
    names.release_folder(hold);
    return slot;
}

ino_t inode_of(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

ino_t inode_of(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(AheadNames, FoldersMadeOnTheWayAndFilesNamedAheadStayOnlyOncePassed) {
    Destination d;
    ASSERT_GE(d.fd, 0);
    fs::create_directory(d.file("there"));
    TempDir outside;
    fs::create_directory_symlink(outside.path, d.file("link"));
    AheadNames names(d.fd, 8);

    const int deep = names.hold_folder("a/b/c");
    ASSERT_GE(deep, 0);
    EXPECT_EQ(inode_of(names.folder_fd(deep)), inode_of(d.file("a/b/c")));
    // Held again, a folder is the one made; so are those on its way.
    EXPECT_EQ(names.hold_folder("a/b/c"), deep);
    const int middle = names.hold_folder("a/b");
    ASSERT_GE(middle, 0);
    EXPECT_EQ(inode_of(names.folder_fd(middle)), inode_of(d.file("a/b")));
    // Nothing is made through a link or above the destination.
    EXPECT_LT(names.hold_folder("link/x"), 0);
    EXPECT_LT(names.hold_folder("a/../up"), 0);
    EXPECT_EQ(errno, EXDEV);
    EXPECT_TRUE(tree_of(outside.path).empty());
    fs::remove(d.file("link"));
    EXPECT_EQ(d.tree(), (Tree{"a/", "a/b/", "a/b/c/", "there/"}));
    for (const int hold : {deep, deep, middle}) names.release_folder(hold);

    const int zero = name_ahead(names, 0, "a/b/c", "f0", "zero");
    ASSERT_GE(zero, 0);
    ASSERT_GE(name_ahead(names, 1, "a/d", "f1"), 0);
    ASSERT_GE(name_ahead(names, 2, "there/new", "f2"), 0);
    ASSERT_GE(name_ahead(names, 3, "", "f3"), 0);
    EXPECT_EQ(d.tree(), (Tree{"a/", "a/b/", "a/b/c/", "a/b/c/f0", "a/d/", "a/d/f1", "f3", "there/",
                              "there/new/", "there/new/f2"}));
    EXPECT_EQ(read_file(d.file("a/b/c/f0")), "zero");
    EXPECT_FALSE(names.pass(1, zero));  // not member 1's
    EXPECT_TRUE(names.pass(0, zero));

    // The run stops at member 1: member 0 keeps its file and its folders;
    // what was made for the others goes, a folder that was there stays.
    EXPECT_TRUE(names.undo_all());
    const Tree after{"a/", "a/b/", "a/b/c/", "a/b/c/f0", "there/"};
    EXPECT_EQ(d.tree(), after);
    EXPECT_EQ(read_file(d.file("a/b/c/f0")), "zero");
    // Nothing more is made or named.
    EXPECT_LT(names.hold_folder("e"), 0);
    EXPECT_LT(name_ahead(names, 4, "", "f4"), 0);
    EXPECT_EQ(d.tree(), after);
}

// The heap running out at any point while a worker makes a file's folders
// and names it: the record stays whole, so undoing it ends at once and
// takes away all it made (a slot left half-taken kept the undoing waiting
// for it forever).
TEST(AheadNames, RunningOutOfMemoryWhileNamingLeavesNothingToWaitFor) {
    const std::string dir = "a-folder-with-a-longer-name/and-one-more-with-a-long-name";
    const std::string leaf = "a-file-with-a-name-longer-than-a-short-string";
    const auto undone_after_failure_at = [&](long allocations) {
        Destination d;
        {
            AheadNames names(d.fd, 8);
            allocations_left = allocations;
            try {
                name_ahead(names, 0, dir, leaf);
            } catch (const std::bad_alloc&) {
            }
            allocations_left = -1;
            alarm(20);  // a wait that never ends ends the test
            names.undo_all();
        }
        return d.tree().empty();
    };
    for (long allocations = 0; allocations < 24; ++allocations)
        EXPECT_EXIT(_exit(undone_after_failure_at(allocations) ? 0 : 1), testing::ExitedWithCode(0), "")
            << "the allocation after " << allocations << " fails";
}

TEST(AheadNames, UndoingLeavesWhatSomethingElsePutThere) {
    Destination d;
    ASSERT_GE(d.fd, 0);
    TempDir elsewhere;  // on the same file system: what is moved there keeps its inode
    AheadNames names(d.fd, 8);
    // A file named ahead, then moved away and another put under its name.
    ASSERT_GE(name_ahead(names, 0, "m", "f"), 0);
    fs::rename(d.file("m/f"), elsewhere.file("f"));
    write_file(d.file("m/f"), "another's");
    // A folder made ahead, then moved away and made anew by something else.
    names.release_folder(names.hold_folder("n"));
    fs::rename(d.file("n"), elsewhere.file("n"));
    fs::create_directory(d.file("n"));
    // A folder made ahead that something else put a file in.
    names.release_folder(names.hold_folder("p"));
    write_file(d.file("p/other"), "another's");
    // And what is still as it was made.
    ASSERT_GE(name_ahead(names, 1, "q/r", "s"), 0);

    EXPECT_TRUE(names.undo_all());
    EXPECT_EQ(d.tree(), (Tree{"m/", "m/f", "n/", "p/", "p/other"}));
    EXPECT_EQ(read_file(d.file("m/f")), "another's");
    EXPECT_EQ(read_file(d.file("p/other")), "another's");
    EXPECT_EQ(tree_of(elsewhere.path), (Tree{"f", "n/"}));
}

// A file removed and made anew under its name may get the freed inode's
// number (ext4 hands it out again at once): it is not taken for the file
// named ahead.
TEST(AheadNames, UndoingLeavesAFileMadeAnewUnderItsName) {
    Destination d;
    ASSERT_GE(d.fd, 0);
    AheadNames names(d.fd, 8);
    ASSERT_GE(name_ahead(names, 0, "m", "f"), 0);
    ASSERT_EQ(unlink(d.file("m/f").c_str()), 0);
    write_file(d.file("m/f"), "another's");
    EXPECT_TRUE(names.undo_all());
    EXPECT_EQ(d.tree(), (Tree{"m/", "m/f"}));
}

// Before the main thread writes member 2 itself at `native`, what later
// members made in its way goes; what earlier or passed members made stays.
struct Ahead {
    size_t member;
    const char* dir;
    const char* leaf;  // "": the folder alone
    bool passed = false;
};
struct WayCase {
    const char* what;
    std::vector<Ahead> ahead;
    std::vector<std::string> others;  // files something else puts there
    std::string native;
    bool undone;
    Tree after;
};

void check_clearing(const WayCase& c) {
    SCOPED_TRACE(c.what);
    Destination d;
    ASSERT_GE(d.fd, 0);
    AheadNames names(d.fd, 8);
    for (const Ahead& a : c.ahead) {
        if (!*a.leaf) {
            const int hold = names.hold_folder(a.dir);
            ASSERT_GE(hold, 0);
            names.release_folder(hold);
            continue;
        }
        const int slot = name_ahead(names, a.member, a.dir, a.leaf);
        ASSERT_GE(slot, 0);
        if (a.passed) {
            ASSERT_TRUE(names.pass(a.member, slot));
        }
    }
    for (const std::string& other : c.others) write_file(d.file(other), "another's");
    EXPECT_EQ(names.clear_way(2, c.native), c.undone);
    EXPECT_EQ(d.tree(), c.after);
    names.way_done();
}

TEST(AheadNames, ClearingTheWayUndoesOnlyWhatLaterMembersMadeInIt) {
    const WayCase cases[] = {
        {"a later member's file of its name", {{5, "d", "x"}}, {}, "d/x", true, {"d/"}},
        {"a later member's folder where its file goes, with what is in it",
         {{5, "d/x", "y"}, {6, "d/x/z", "w"}}, {}, "d/x", true, {"d/"}},
        {"a later member's empty folder where its file goes", {{5, "d/x", ""}}, {}, "d/x", true, {"d/"}},
        {"what something else put in that folder stays", {{5, "d/x", "y"}}, {"d/x/other"}, "d/x", true,
         {"d/", "d/x/", "d/x/other"}},
        {"a later member's file where its folder goes", {{5, "d", "x"}}, {}, "d/x/y", true, {"d/"}},
        {"a later member's file where a folder on its way goes", {{5, "", "d"}}, {}, "d/x", true, {}},
        {"a later member's file of its name stored with empty and \".\" parts", {{5, "d", "x"}}, {}, "./d//./x",
         true, {"d/"}},
        {"a later member's file elsewhere", {{5, "d", "q"}, {6, "e", "x"}}, {}, "d/x", false,
         {"d/", "d/q", "e/", "e/x"}},
        {"an earlier member's file", {{1, "d", "x"}}, {}, "d/x", false, {"d/", "d/x"}},
        {"a passed member's file", {{1, "d", "x", true}}, {}, "d/x", false, {"d/", "d/x"}},
        {"a passed member's folder, and a later file in it", {{1, "d/x", "y", true}, {5, "d/x", "z"}}, {},
         "d/x", false, {"d/", "d/x/", "d/x/y", "d/x/z"}},
    };
    for (const WayCase& c : cases) check_clearing(c);
}

// A folder made ahead where the member's file goes that cannot be removed
// (what is in it is not a later member's) is not reported undone.
TEST(AheadNames, ClearingTheWaySaysNothingWasUndoneWhenNothingWas) {
    const WayCase cases[] = {
        {"an earlier member's folder", {{1, "d/x", "y"}}, {}, "d/x", false, {"d/", "d/x/", "d/x/y"}},
        {"a later member's folder holding only another's file", {{5, "d/x", ""}}, {"d/x/other"}, "d/x", false,
         {"d/", "d/x/", "d/x/other"}},
    };
    for (const WayCase& c : cases) check_clearing(c);
}

TEST(AheadNames, NothingIsMadeOrNamedInTheWayUntilItIsDone) {
    Destination d;
    ASSERT_GE(d.fd, 0);
    AheadNames names(d.fd, 8);
    ASSERT_GE(name_ahead(names, 5, "d", "q"), 0);  // "d" made for a later member
    EXPECT_FALSE(names.clear_way(2, "d/x"));

    // A later member's file of that name stays unnamed and open.
    const int hold = names.hold_folder("d");
    ASSERT_GE(hold, 0);
    OutputFile file;
    ASSERT_TRUE(write_unnamed(names, hold, "x", "later", file));
    EXPECT_LT(names.name_file(6, hold, "x", file, false), 0);
    struct stat st;
    ASSERT_EQ(fstat(file.fd(), &st), 0);
    EXPECT_EQ(st.st_nlink, 0u);
    // No folder is made where it goes.
    errno = 0;
    EXPECT_LT(names.hold_folder("d/x/deeper"), 0);
    EXPECT_EQ(errno, EBUSY);
    // Other names are free meanwhile.
    EXPECT_GE(name_ahead(names, 7, "d", "y"), 0);
    EXPECT_EQ(d.tree(), (Tree{"d/", "d/q", "d/y"}));

    names.way_done();
    EXPECT_GE(names.name_file(6, hold, "x", file, false), 0);
    names.release_folder(hold);
    EXPECT_EQ(read_file(d.file("d/x")), "later");
    const int deeper = names.hold_folder("e/deeper");
    EXPECT_GE(deeper, 0);
    names.release_folder(deeper);
    EXPECT_EQ(d.tree(), (Tree{"d/", "d/q", "d/x", "d/y", "e/", "e/deeper/"}));

    // The run stops at member 3: the folder member 2 went through stays.
    EXPECT_TRUE(names.undo_all());
    EXPECT_EQ(d.tree(), Tree{"d/"});
}

}  // namespace
}  // namespace zavex
