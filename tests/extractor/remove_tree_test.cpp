/*
 * Checks that a tree removed by its name in an open folder goes completely, while what its links
 * lead to stays. The test builds the tree beside a folder called "outside", links from one into
 * the other, removes the tree and reads the outside file back.
 */
#include "remove_tree.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "files.h"

namespace fs = std::filesystem;

namespace {

using zavex::test::TempDir;
using zavex::test::write_file;

TEST(RemoveTree, RemovesEverythingBelowAndFollowsNoLink) {
    TempDir home;
    const std::string outside = home.file("outside");
    fs::create_directories(outside + "/kept");
    write_file(outside + "/kept/file", "stays");
    const std::string tree = home.file("tree");
    fs::create_directories(tree + "/a/b/c/d");
    write_file(tree + "/a/b/c/d/deep", "x");
    // Enough names that the folder takes several reads.
    for (int i = 0; i < 600; ++i) write_file(tree + "/a/name-with-some-length-" + std::to_string(i), "y");
    fs::create_directory_symlink(outside + "/kept", tree + "/a/linked-folder");
    fs::create_symlink(outside + "/kept/file", tree + "/linked-file");
    // A blocking open of a fifo waits for a writer, so a removal that opened it that way would
    // hang here.
    ASSERT_EQ(mkfifo((tree + "/a/b/fifo").c_str(), 0600), 0);

    const int dir = open(home.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(dir, 0);
    EXPECT_TRUE(zavex::remove_tree_at(dir, "tree"));
    // symlink_status does not follow links, so a dangling link left at the name would count as
    // existing.
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
    EXPECT_EQ(zavex::test::read_file(outside + "/kept/file"), "stays");
    // A name already gone counts as removed; a file is removed at once.
    EXPECT_TRUE(zavex::remove_tree_at(dir, "tree"));
    write_file(home.file("plain"), "z");
    EXPECT_TRUE(zavex::remove_tree_at(dir, "plain"));
    EXPECT_FALSE(fs::exists(home.file("plain")));
    close(dir);
}

}  // namespace
