// Reading members by their positions through a buffer of the reader's own:
// whatever order the reads come in, each gives the file's bytes at its
// offset; fewer at the end of the file, and a page at most where a read
// does not go on from the last one.
#include "archive_input.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files.h"

namespace zavex {
namespace {

using test::TempDir;

TEST(ArchiveInput, ReadsInAnyOrderGiveTheFilesBytes) {
    TempDir dir;
    const std::vector<uint8_t> data = test::random_bytes(300000, 7);
    test::write_file(dir.file("archive"), test::string_of(data));
    const int fd = open(dir.file("archive").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Archive archive;
    archive.file_size = data.size();
    ArchiveInput input(fd, archive);
    struct Read {
        uint64_t offset;
        size_t want, got;
    };
    const Read reads[] = {
        {0, 100, 100},             // the first read fills the buffer
        {100, 5000, 5000},         // within it
        {5100, 65536, 65536},      // on past it: filled again from there
        {70000, 1, 1},             // within it
        {60000, 30000, 30000},     // across its end
        {10, 10, 10},              // back to the start: a page
        {299990, 100, 10},         // past the end of the file: what there is
        {300000, 10, 0},           // at the end: nothing
        {900000, 10, 0},           // beyond it: nothing
        {131072, 65536, 4096},     // elsewhere: a page of what is wanted
        {135168, 65536, 65536},    // and on from there, all of it
    };
    for (const Read& r : reads) {
        SCOPED_TRACE(r.offset);
        size_t got = 99;
        const uint8_t* bytes = input.bytes_at(r.offset, r.want, &got);
        ASSERT_EQ(got, r.got);
        if (got) {
            EXPECT_TRUE(std::equal(bytes, bytes + got, data.begin() + long(r.offset)));
        }
    }
    close(fd);
}

// A stored name ends at its first NUL, and what cannot be read stays empty.
TEST(ArchiveInput, StoredNames) {
    TempDir dir;
    const std::string tail = std::string("one.txt") + "two" + '\0' + "x" + "end";
    test::write_file(dir.file("archive"), std::string(70000, 'z') + tail);
    const int fd = open(dir.file("archive").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Archive archive;
    archive.file_size = 70000 + tail.size();
    ArchiveInput input(fd, archive);
    const auto name_at = [&](int32_t from_end, uint8_t length) {
        file_entry member;
        member.file_offset = from_end;
        member.filename_length = length;
        return read_stored_name(member, input);
    };
    EXPECT_EQ(name_at(int32_t(tail.size()), 7), "one.txt");
    EXPECT_EQ(name_at(int32_t(tail.size()) - 7, 5), "two");  // cut at its NUL
    EXPECT_EQ(name_at(3, 200), "end");                         // the file ends first
    EXPECT_EQ(name_at(70000 + int32_t(tail.size()) + 10, 4), "");  // before the file's start
    EXPECT_EQ(name_at(int32_t(tail.size()) + 2, 2), "zz");
    close(fd);
}

}  // namespace
}  // namespace zavex
