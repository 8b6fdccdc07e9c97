// Reading members by their positions through a buffer of the reader's own:
// whatever order the reads come in, each gives the file's bytes at its
// offset; fewer at the end of the file, and a page at most where a read
// does not go on from the last one.
#include "archive_input.h"

#include <fcntl.h>
#include <algorithm>
#include <unistd.h>

#include <gtest/gtest.h>

#include "files.h"

// Where no sanitizer stands between the program and the C library, the
// test's own pread can give fewer bytes than asked, as some file systems do.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZAVEX_SHORT_READS 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define ZAVEX_SHORT_READS 0
#endif
#endif
#ifndef ZAVEX_SHORT_READS
#define ZAVEX_SHORT_READS 1
#include <sys/syscall.h>
namespace {
size_t read_cap = 0;  // 0: every read gives what it can
}
extern "C" ssize_t pread(int fd, void* buffer, size_t count, off_t offset) {
    if (read_cap) count = std::min(count, read_cap);
    return syscall(SYS_pread64, fd, buffer, count, offset);
}
#endif

namespace zavex {
namespace {

using test::TempDir;

// An archive file holding `contents`, open for reading.
struct OpenArchive {
    TempDir dir;
    int fd = -1;
    Archive archive;
    explicit OpenArchive(const std::string& contents) {
        test::write_file(dir.file("archive"), contents);
        fd = open(dir.file("archive").c_str(), O_RDONLY | O_CLOEXEC);
        archive.file_size = contents.size();
    }
    ~OpenArchive() {
        if (fd >= 0) close(fd);
    }
};

TEST(ArchiveInput, ReadsInAnyOrderGiveTheFilesBytes) {
    const std::vector<uint8_t> data = test::random_bytes(300000, 7);
    const OpenArchive file(test::string_of(data));
    ASSERT_GE(file.fd, 0);
    ArchiveInput input(file.fd, file.archive);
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
}

// A stored name ends at its first NUL, and what cannot be read stays empty.
TEST(ArchiveInput, StoredNames) {
    const std::string tail = std::string("one.txt") + "two" + '\0' + "x" + "end";
    const OpenArchive file(std::string(70000, 'z') + tail);
    ASSERT_GE(file.fd, 0);
    ArchiveInput input(file.fd, file.archive);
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
}

}  // namespace
}  // namespace zavex

namespace zavex {
namespace {

// A read cut short before the end of the file is read on: a stored name is
// never taken cut short.
TEST(ArchiveInput, ReadsCutShortAreReadOn) {
    if (!ZAVEX_SHORT_READS) GTEST_SKIP() << "a sanitizer owns pread in this build";
#if ZAVEX_SHORT_READS
    const std::string name(200, 'n');
    const OpenArchive file(std::string(9000, 'z') + name);
    ASSERT_GE(file.fd, 0);
    ArchiveInput input(file.fd, file.archive);
    read_cap = 7;
    file_entry member;
    member.file_offset = int32_t(name.size());
    member.filename_length = uint8_t(name.size());
    const std::string read = read_stored_name(member, input);
    size_t got = 0;
    const uint8_t* bytes = input.bytes_at(100, 5000, &got);  // elsewhere: a page, however many reads it takes
    read_cap = 0;
    EXPECT_EQ(read, name);
    ASSERT_EQ(got, 4096u);
    EXPECT_TRUE(std::all_of(bytes, bytes + got, [](uint8_t c) { return c == 'z'; }));
#endif
}

}  // namespace
}  // namespace zavex
