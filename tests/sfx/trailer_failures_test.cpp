// A damaged archive trailer ends the extractor with its message and code.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "extraction.h"
#include "sfx_fixture.h"
#include "trailer_layout.h"

using namespace zavex;
using namespace zavex::test;

namespace {

// Two members under two stored paths, and where the trailer's pieces lie.
struct Layout {
    std::string trailer;
    TrailerLayout at;
};

// The damage table relies on this trailer's numbers. The stored paths are 4 and 8 bytes long
// ("one\" and "one\two\"), and path_index counts from 1, so 2 is the last index in range.
Layout two_member_layout() {
    SfxArchive a;
    a.paths = {"one\\", "one\\two\\"};
    SfxMember m1;
    m1.name = "x.txt";
    m1.data = "first";
    m1.path_index = 1;
    SfxMember m2 = m1;
    m2.name = "y.txt";
    m2.path_index = 2;
    a.members = {m1, m2};
    Layout l;
    l.trailer = build_trailer_bytes(a);
    l.at = trailer_layout(l.trailer);
    return l;
}

// Overwrites in place, so the trailer keeps its length and the offsets in at stay valid.
void put16(Layout& l, size_t at, uint32_t v) { write_field(l.trailer, at, 2, v); }

// damage is a plain function pointer, so the lambdas in the table can capture nothing and find
// their target through the Layout passed in. message is the whole expected stderr text, newline
// included.
struct FailureCase {
    const char* what;
    void (*damage)(Layout&);
    int exit_code;
    const char* message;
};

// The sound trailer has two paths with lengths 4 + 8 = 12. Counts of 3 and 1 miss by one each way,
// and a second length of 9 or 7 makes the sum 13 or 11. Path index 3 is the first beyond the
// count.
const FailureCase kCases[] = {
    {"central signature at start", [](Layout& l) { l.trailer[l.at.central] ^= 1; }, 110,
     "Improper or Corrupted Central Directory\n"},
    {"central signature at end", [](Layout& l) { l.trailer.back() ^= 1; }, 110,
     "Improper or Corrupted Central Directory\n"},
    {"path count one too large", [](Layout& l) { put16(l, l.at.central + format::kCentralPathCount, 3); }, 210,
     "Improper or Corrupted Path Directory (1)\n"},
    {"path count one too small", [](Layout& l) { put16(l, l.at.central + format::kCentralPathCount, 1); }, 210,
     "Improper or Corrupted Path Directory (1)\n"},
    {"signature before central directory", [](Layout& l) { l.trailer[l.at.central - 1] ^= 1; }, 212,
     "Improper or Corrupted Path Directory (2)\n"},
    {"path lengths sum one too large", [](Layout& l) { put16(l, l.at.path_length(1), 9); }, 214,
     "Improper or Corrupted Path Directory (3)\n"},
    {"path lengths sum one too small", [](Layout& l) { put16(l, l.at.path_length(1), 7); }, 214,
     "Improper or Corrupted Path Directory (3)\n"},
    {"first record's leading signature", [](Layout& l) { l.trailer[l.at.record(0)] ^= 1; }, 210,
     "Improper or Corrupted File Directory: 0\n"},
    {"second record's trailing signature",
     [](Layout& l) { l.trailer[l.at.record(1) + format::kRecordSize - 1] ^= 1; }, 210,
     "Improper or Corrupted File Directory: 1\n"},
    {"path index beyond path count",
     [](Layout& l) { put16(l, l.at.record(1) + format::kRecordPathIndex, 3); }, 210,
     "Improper or Corrupted File Directory: 1\n"},
    {"sizes reaching before the file",
     [](Layout& l) { l.trailer[l.at.record(0) + format::kRecordCompressedSize] = char(0x40); }, 210,
     "Improper or Corrupted File Directory: 0\n"},
};

TEST(TrailerFailures, EachDamageEndsWithItsMessageAndCode) {
    TempDir dir;
    for (const FailureCase& c : kCases) {
        // A fresh layout for each case keeps the damages from adding up.
        Layout l = two_member_layout();
        c.damage(l);
        const std::string sfx = write_sfx(dir.path, l.trailer);
        for (const char* mode : {"-l", "-o"}) {
            const ProcessResult r = run_sfx(sfx, {mode}, dir.path, "y");
            EXPECT_EQ(r.exit_code, c.exit_code) << c.what << " " << mode;
            EXPECT_EQ(r.err, c.message) << c.what << " " << mode;
        }
    }
}

// A record's first and last bytes belong to signatures, and the table shows that changing either
// ends the extractor. A byte between them is listed as it stands.
TEST(TrailerFailures, InnerBytesOfARecordAreNotChecked) {
    TempDir dir;
    Layout l = two_member_layout();
    l.trailer[l.at.record(0) + format::kRecordAttrib] = char(0x7F);
    const ProcessResult r = run_sfx(write_sfx(dir.path, l.trailer), {"-l"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
}

// With no trailer at all the result is the same as for a damaged central signature, and nothing
// reaches stdout first.
TEST(TrailerFailures, BareExtractorHasNoCentralDirectory) {
    TempDir dir;
    const ProcessResult r = run_sfx(write_sfx(dir.path, ""), {}, dir.path, "y");
    EXPECT_EQ(r.exit_code, 110);
    EXPECT_EQ(r.err, "Improper or Corrupted Central Directory\n");
    EXPECT_EQ(r.out, "");
}

// Index 9 with two paths passes under -j, while index 3 without -j ends with 210 in the table
// above.
TEST(TrailerFailures, JunkPathsAcceptsAPathIndexBeyondTheCount) {
    TempDir dir;
    Layout l = two_member_layout();
    put16(l, l.at.record(1) + format::kRecordPathIndex, 9);
    const ProcessResult r = run_sfx(write_sfx(dir.path, l.trailer), {"-j", "-l"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(r.out.find(" y.txt\n"), std::string::npos);
}

// A path directory whose paths cannot be read back (a read error in the
// middle) fails the check after the paths.
struct FailingReads {
    std::string data;
    size_t pos = 0;
    size_t fail_from, fail_to;  // reads touching [fail_from, fail_to) fail
};

// Serves bytes up to the failing range, then fails. With fail_from 100, a read of 20 bytes at
// position 90 is cut to 10, and the next read at 100 returns -1.
ssize_t failing_read(void* cookie, char* buf, size_t size) {
    auto* f = static_cast<FailingReads*>(cookie);
    if (f->pos < f->fail_to && f->pos + size > f->fail_from) size = f->pos < f->fail_from ? f->fail_from - f->pos : 0;
    if (size == 0 && f->pos >= f->fail_from && f->pos < f->fail_to) return -1;
    // At the end of the data this gives 0, which stdio takes as end of file. The inner min keeps
    // the subtraction from wrapping after a seek beyond the end.
    size = std::min(size, f->data.size() - std::min(f->pos, f->data.size()));
    std::memcpy(buf, f->data.data() + f->pos, size);
    f->pos += size;
    return ssize_t(size);
}

int failing_seek(void* cookie, off64_t* offset, int whence) {
    auto* f = static_cast<FailingReads*>(cookie);
    const off64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? off64_t(f->pos) : off64_t(f->data.size());
    if (base + *offset < 0) return -1;
    // fopencookie expects the new absolute position back through offset, so both are set.
    f->pos = size_t(base + *offset);
    *offset = off64_t(f->pos);
    return 0;
}

TEST(TrailerFailures, UnreadablePathsFailTheLastPathCheck) {
    Layout l = two_member_layout();
    FailingReads cookie{l.trailer, 0, l.at.path_names, l.at.path_names_end};
    FILE* f = fopencookie(&cookie, "rb", cookie_io_functions_t{failing_read, nullptr, failing_seek, nullptr});
    ASSERT_NE(f, nullptr);
    // A buffered stream would read ahead and could touch the failing range while fetching bytes
    // outside it.
    setvbuf(f, nullptr, _IONBF, 0);
    std::string message;
    // If nothing is thrown, code stays 0 and message empty, and both checks below fail.
    int code = 0;
    try {
        read_path_dir(nullptr, 2, f);
    } catch (const Failure& e) {
        message = failure_message(e);
        code = exit_code_of(e);
    }
    EXPECT_EQ(message, "Improper or Corrupted Path Directory (4)\n");
    EXPECT_EQ(code, 216);
    std::fclose(f);
}

}  // namespace
