// The extension area: its reader against crafted areas (a table of cases),
// what zavex create stores, list -v shows, and an archive without an area
// (made elsewhere, or before areas were written) reading as it always did.
#include <fcntl.h>
#include <unistd.h>

#include <functional>

#include "archive_format.h"
#include "archiver_fixture.h"
#include "crc32.h"
#include "extension_area.h"
#include "extraction.h"
#include "extension_writer.h"
#include "trailer_layout.h"

namespace zavex::test {
namespace {

using namespace format;

std::string be32(uint32_t v) {
    unsigned char b[4];
    put32(b, v);
    return std::string(reinterpret_cast<const char*>(b), 4);
}

// A record is a type byte, a four-byte body length and the body: record(200, "a later kind") takes
// 1 + 4 + 12 = 17 bytes.
std::string record(uint8_t type, const std::string& body) { return std::string(1, char(type)) + be32(uint32_t(body.size())) + body; }

// An area around raw record bytes, its CRC and lengths right.
std::string frame(const std::string& records) {
    // The layout is mark, length, records, CRC, length, mark. With marks of eight bytes that makes
    // 8 + 4 + 4 + 4 + 8 = 28 bytes around the records. The CRC covers the records alone, and the
    // second length lets a reader that comes from the end step back to the start mark.
    return std::string(kExtensionMark) + be32(uint32_t(records.size())) + records +
           be32(crc32Of(reinterpret_cast<const uint8_t*>(records.data()), records.size())) +
           be32(uint32_t(records.size())) + kExtensionMark;
}

// The literal is in two pieces because a hex escape takes in every hex digit that follows: written
// as one, the E would be read as part of \x7f.
const std::string kProgram = "\x7f" "ELF and the rest of a program";
// The covered length needs more than 32 bits, so a reader that cut it short would be caught. Its
// eight bytes and the four of the CRC make up the 12-byte body.
const std::string kDigest = record(kExtensionDigest, digest_record_body(0x123456789A, 0xCBF43926));
// Each word ends with a NUL and spaces do not separate words, so "/opt/a b" has to come back as
// one word.
const std::string kCommand = record(kExtensionCommand, command_record_body({"./setup.sh", "--prefix", "/opt/a b"}));

// What the reader makes of `before_members`, the bytes in front of member 0.
ExtensionArea read_area(const std::string& before_members) {
    // The reader works on a file descriptor, so the bytes go to a file first. Their count is
    // passed as the offset of member 0, though no member follows.
    TempDir dir;
    const std::string path = dir.path + "/bytes";
    write_file(path, before_members);
    const int fd = open(path.c_str(), O_RDONLY);
    // EXPECT and not ASSERT, because a failed ASSERT returns without a value and does not compile
    // in a function that returns one.
    EXPECT_GE(fd, 0);
    ExtensionArea area = read_extension_area(fd, before_members.size());
    close(fd);
    return area;
}

std::string flip(std::string bytes, size_t at, uint8_t bits = 1) {
    bytes[at] = char(bytes[at] ^ bits);
    return bytes;
}

struct AreaCase {
    const char* what;
    std::function<std::string()> bytes;
    ExtensionState state;
    // The other states expect an empty string here. It is compared as text, so the reader must not
    // leave a null pointer in its place.
    const char* problem;  // when damaged
};

TEST(ExtensionAreaReader, CraftedAreas) {
    // Most damaged cases change a byte or two of this area. Those with malformed records go
    // through frame() instead, which gives them a matching CRC, so that the check on the record
    // itself is reached.
    const std::string sound = frame(kDigest + kCommand);
    // Records begin behind the mark and the first length, at 8 + 4 = 12. Nine bytes further lies
    // past the five-byte record head, inside the digest's body, so the lengths stay right and the
    // CRC has to notice the change.
    const size_t records_at = kExtensionMarkSize + 4;
    // The last 12 bytes of a frame are the second length and the end mark. Flipping 0x40 at size -
    // 11 adds 0x00400000, 4 MiB, more than the file holds but below the 16 MiB cap; flipping 0x10
    // at size - 12 adds 0x10000000, 256 MiB, above it. An end mark one bit off still counts as an
    // area, though a damaged one, while other bytes altogether mean there is none.
    const AreaCase cases[] = {
        {"a program alone", [] { return kProgram; }, ExtensionState::Absent, ""},
        {"nothing at all", [] { return std::string(); }, ExtensionState::Absent, ""},
        {"fewer bytes than a frame", [] { return std::string(kExtensionMark); }, ExtensionState::Absent, ""},
        {"digest and command", [&] { return kProgram + sound; }, ExtensionState::Present, ""},
        {"no records", [] { return kProgram + frame(""); }, ExtensionState::Present, ""},
        {"the area alone, at byte 0", [&] { return sound; }, ExtensionState::Present, ""},
        {"behind it a signature block",
         [&] { return kProgram + sound + "ZAVEXSIG" + be32(3) + "sig" + be32(0) + be32(3) + "ZAVEXSIG"; },
         ExtensionState::Present, ""},
        {"behind it a signature block whose end mark is one bit off",
         [&] { return kProgram + sound + "ZAVEXSIG" + be32(3) + "sig" + be32(0) + be32(3) + "ZAVEXSIH"; },
         ExtensionState::Present, ""},
        {"behind it a signature block whose second length is impossible",
         [&] { return kProgram + sound + "ZAVEXSIG" + be32(3) + "sig" + be32(0) + be32(0x10000003) + "ZAVEXSIG"; },
         ExtensionState::Present, ""},
        {"behind it a signature block whose second length is wrong",
         [&] { return kProgram + sound + "ZAVEXSIG" + be32(3) + "sig" + be32(0) + be32(7) + "ZAVEXSIG"; },
         ExtensionState::Present, ""},
        {"end mark one bit off", [&] { return flip(kProgram + sound, kProgram.size() + sound.size() - 1); },
         ExtensionState::Damaged, "its end mark is damaged"},
        {"end mark of other bytes", [&] { return kProgram + sound.substr(0, sound.size() - 8) + "ELSEWHER"; },
         ExtensionState::Absent, ""},
        {"start mark damaged", [&] { return flip(kProgram + sound, kProgram.size()); }, ExtensionState::Damaged,
         "its start mark is damaged"},
        {"front length differs", [&] { return flip(kProgram + sound, kProgram.size() + 11); },
         ExtensionState::Damaged, "its two lengths differ"},
        {"length beyond the file's start", [&] { return flip(sound, sound.size() - 11, 0x40); }, ExtensionState::Damaged,
         "its length is impossible"},
        {"length above 16 MiB", [&] { return flip(kProgram + sound, kProgram.size() + sound.size() - 12, 0x10); },
         ExtensionState::Damaged, "its length is impossible"},
        {"a record byte changed", [&] { return flip(kProgram + sound, kProgram.size() + records_at + 9); },
         ExtensionState::Damaged, "its CRC does not match"},
        {"a record longer than the area",
         [] { return kProgram + frame(kDigest + std::string("\x02\0\0\0\x09./a\0", 9)); }, ExtensionState::Damaged,
         "a record is longer than the area"},
        {"a record head cut short", [] { return kProgram + frame(kDigest + std::string("\x02\0\0", 3)); },
         ExtensionState::Damaged, "a record is cut short"},
        {"a digest of 11 bytes", [] { return kProgram + frame(record(kExtensionDigest, std::string(11, '\1'))); },
         ExtensionState::Damaged, "its digest record is not 12 bytes"},
        {"an empty command", [] { return kProgram + frame(record(kExtensionCommand, "")); }, ExtensionState::Damaged,
         "its command does not end with a NUL byte"},
        {"a command without its last NUL", [] { return kProgram + frame(record(kExtensionCommand, "./a")); },
         ExtensionState::Damaged, "its command does not end with a NUL byte"},
        {"a command with an empty word",
         [] { return kProgram + frame(record(kExtensionCommand, std::string("./a\0\0b\0", 7))); },
         ExtensionState::Damaged, "its command holds an empty word"},
    };
    for (const AreaCase& c : cases) {
        SCOPED_TRACE(c.what);
        const ExtensionArea area = read_area(c.bytes());
        EXPECT_EQ(area.state, c.state);
        EXPECT_STREQ(area.problem, c.problem);
        // A damaged area must hand out nothing, not even the parts that parsed: the case with a
        // record longer than the area opens with a good digest, and that has to be dropped too.
        if (area.state != ExtensionState::Present) {
            EXPECT_FALSE(area.digest);
            EXPECT_TRUE(area.command.empty());
        }
    }
}

TEST(ExtensionAreaReader, RecordsFoundPlacedAndParsed) {
    // Two of the six records have types the reader does not know, 200 and 0; they are counted and
    // passed over without making the area damaged. The second digest holds other values, to show
    // which of the two is used.
    const std::string records = record(200, "a later kind") + kDigest + record(0, "") + kCommand +
                                record(kExtensionDigest, digest_record_body(1, 2)) + record(kExtensionMetadata, "md");
    const std::string before = kProgram + frame(records);
    const ExtensionArea area = read_area(before);
    ASSERT_EQ(area.state, ExtensionState::Present) << area.problem;
    EXPECT_EQ(area.start, kProgram.size());
    EXPECT_EQ(area.end, before.size());
    EXPECT_EQ(area.members_start, before.size());
    EXPECT_EQ(area.records, 6u);
    EXPECT_EQ(area.unknown_records, 2u);
    ASSERT_TRUE(area.digest);  // the first digest counts
    EXPECT_EQ(area.digest->covered, 0x123456789Au);
    EXPECT_EQ(area.digest->crc, 0xCBF43926u);
    EXPECT_EQ(area.command, (std::vector<std::string>{"./setup.sh", "--prefix", "/opt/a b"}));
    ASSERT_NE(area.body(kExtensionMetadata), nullptr);
    EXPECT_EQ(*area.body(kExtensionMetadata), "md");
    // A record of type 0 is in the area, yet body() gives null for it, so null does not prove that
    // no such record was stored.
    EXPECT_EQ(area.body(0), nullptr);

    // The writer frames the same records the same way.
    EXPECT_EQ(encode_extension_area({{200, "a later kind"},
                                     {kExtensionDigest, digest_record_body(0x123456789A, 0xCBF43926)},
                                     {0, ""},
                                     {kExtensionCommand, command_record_body({"./setup.sh", "--prefix", "/opt/a b"})},
                                     {kExtensionDigest, digest_record_body(1, 2)},
                                     {kExtensionMetadata, "md"}}),
              frame(records));
    EXPECT_EQ(extension_area_bytes({{kExtensionMetadata, "md"}}), frame(record(kExtensionMetadata, "md")).size());
    // No records means no bytes at all and not an empty frame, although the reader accepts an
    // empty frame as Present.
    EXPECT_EQ(encode_extension_area({}), "");
}

class ExtensionAreaTest : public ArchiverTest {};

TEST_F(ExtensionAreaTest, CreateStoresTheDigestOfEveryByteFromTheFirstMember) {
    put("in/a.txt", "alpha\n");
    put("in/b/c.txt", std::string(5000, 'c'));
    ASSERT_EQ(run({"create", "-q", "out.sfx", "in"}).exit_code, 0);
    const std::string bytes = read_file(at("out.sfx"));
    // The area lies in front of the first member, so this offset both ends what read_area is given
    // and begins what the digest covers. The stub and the area itself are outside the digest.
    const size_t members = trailer_layout(bytes).archive_start();
    const ExtensionArea area = read_area(bytes.substr(0, members));
    ASSERT_EQ(area.state, ExtensionState::Present) << area.problem;
    EXPECT_EQ(area.end, members);
    EXPECT_EQ(area.end - area.start, plain_extension_area(2, 2));  // two members, two paths
    ASSERT_TRUE(area.digest);
    EXPECT_EQ(area.digest->covered, bytes.size() - members);
    EXPECT_EQ(area.digest->crc, crc32Of(reinterpret_cast<const uint8_t*>(bytes.data()) + members, bytes.size() - members));
    EXPECT_TRUE(area.command.empty());

    const ProcessResult listed = run({"list", "-v", "out.sfx"});
    EXPECT_EQ(listed.exit_code, 0) << listed.err;
    EXPECT_NE(listed.out.find("extension area: bytes " + std::to_string(area.start) + " to " + std::to_string(members) +
                              ", 2 records\n  digest: " + std::to_string(bytes.size() - members) +
                              " bytes from the first member on, CRC "),
              std::string::npos)
        << listed.out;
    EXPECT_EQ(run({"list", "out.sfx"}).out.find("extension area"), std::string::npos);
}

// An archive without an area, as made elsewhere or before areas were
// written: the same archive with its area cut out.
TEST_F(ExtensionAreaTest, AnArchiveWithoutTheAreaReadsAsBefore) {
    put("in/a.txt", "alpha\n");
    put("in/b/c.txt", std::string(5000, 'c'));
    ASSERT_EQ(run({"create", "-q", "new.sfx", "in"}).exit_code, 0);
    const std::string bytes = without_extension_area(read_file(at("new.sfx")));
    // Checks the helper first: exactly the area of two members and two paths must be gone, or the
    // steps below would run on some other change.
    ASSERT_EQ(bytes.size() + plain_extension_area(2, 2), read_file(at("new.sfx")).size());
    write_file(at("old.sfx"), bytes, 0755);

    // The plain listings can match to the byte because list speaks of the area only with -v.
    EXPECT_EQ(run({"list", "old.sfx"}).out, run({"list", "new.sfx"}).out);
    const ProcessResult listed = run({"list", "-v", "old.sfx"});
    EXPECT_NE(listed.out.find("\nno extension area\nnot signed\n"), std::string::npos) << listed.out;
    EXPECT_EQ(run({"test", "-q", "old.sfx"}).exit_code, 0);
    const ProcessResult extracted = run({"extract", "-q", "old.sfx", "-d", "by-zavex"});
    EXPECT_EQ(extracted.exit_code, 0) << extracted.err;
    make_dirs(at("by-program"));
    const ProcessResult ran = run_archive(at("old.sfx"), at("by-program"));
    EXPECT_EQ(ran.exit_code, 0) << ran.err;
    EXPECT_EQ(snapshot(at("by-zavex/in")), snapshot(at("in")));
    EXPECT_EQ(snapshot(at("by-program/in")), snapshot(at("in")));
}

}  // namespace
}  // namespace zavex::test
