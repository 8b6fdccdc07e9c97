// Archives made to harm: names that climb out of the target folder, indexes
// and sizes that point elsewhere, a member that expands far beyond its
// stored size, a member whose destination is a folder. Each goes through the
// extractor program and through zavex.
#include <gtest/gtest.h>

#include <filesystem>

#include "crc32.h"
#include "hostile_support.h"
#include "extraction.h"
#include "trailer_layout.h"

namespace fs = std::filesystem;
using namespace zavex;
using namespace zavex::test;

namespace {

class HostileArchive : public ::testing::Test {
protected:
    TempDir home;
    SfxFile sfx{home.path};
    std::string zavex_archive = home.file("copy.zvx");
    std::string zavex_dir = make_dir(home.file("zavex"));
    // There beforehand, so that zavex goes on past a refused or damaged
    // member and keeps the rest (a folder it made itself would appear only
    // after a run without failures).
    std::string target = make_dir(zavex_dir + "/target");

    // Runs the extractor with -o and zavex on `trailer`; both must keep to
    // their folders.
    std::pair<ProcessResult, ZavexCodes> run_both(const std::string& trailer) {
        sfx.set_trailer(trailer);
        const ProcessResult r = sfx.run({"-o"}, "y");
        write_file(zavex_archive, trailer);
        const ZavexCodes z = run_zavex(zavex_archive, target);
        EXPECT_EQ(names_in(home.path), (std::set<std::string>{"archive.sfx", "run", "copy.zvx", "zavex"}));
        EXPECT_TRUE(names_in(zavex_dir) <= std::set<std::string>{"target"});
        return {r, z};
    }
};

TEST_F(HostileArchive, NamesThatClimbOutStayInside) {
    SfxArchive a;
    a.paths = {"..\\", "../", "a\\..\\..\\", "a/../../", "\\abs\\", "/abs/", "C:\\win\\", "C:..\\", "\\\\srv\\share\\"};
    for (uint16_t p = 1; p <= a.paths.size(); ++p) a.members.push_back(make_member("p" + std::to_string(p), "x", p));
    for (const char* name : {"..\\n1", "../n2", "d\\..\\..\\n3", "d/../../n4", "\\n5", "/n6", "C:\\n7", "..", "d/.."})
        a.members.push_back(make_member(name, "y"));
    a.members.push_back(make_member("last.txt", "kept"));
    const auto [r, z] = run_both(build_trailer_bytes(a));
    EXPECT_EQ(r.exit_code, kExitMemberNotWritten) << r.err;
    EXPECT_EQ(read_file(sfx.run_dir() + "/last.txt"), "kept");
    EXPECT_EQ(z.extract, 1) << z.err;
    EXPECT_EQ(read_file(target + "/last.txt"), "kept");
}

TEST_F(HostileArchive, BannerIndexBeyondTheMembersShowsNoBanner) {
    for (const uint16_t banner : {3, 0xFFFF}) {
        SfxArchive a;
        a.members = {make_member("a.txt", "one"), make_member("b.txt", "two")};
        a.banner = banner;
        const auto [r, z] = run_both(build_trailer_bytes(a));
        EXPECT_EQ(r.exit_code, 0) << banner << r.err;
        EXPECT_EQ(r.out, prompt_text(2, sfx.path())) << banner;
        EXPECT_EQ(read_file(sfx.run_dir() + "/b.txt"), "two") << banner;
        EXPECT_EQ(z.extract, 0) << banner << z.err;
        EXPECT_EQ(read_file(target + "/a.txt"), "one") << banner;
    }
}

// Fields of a two-member archive with two paths, damaged one at a time.
struct Lie {
    const char* what;
    size_t (*field)(const TrailerLayout&);  // where the field's first byte lies
    size_t width;
    uint32_t value;
    int extractor_code;  // as the parent sees it; -1: any defined ending
};

const Lie kLies[] = {
    {"member count 65535", [](const TrailerLayout& l) { return l.central + format::kCentralMemberCount; }, 2, 0xFFFF,
     210},
    {"path count 65535", [](const TrailerLayout& l) { return l.central + format::kCentralPathCount; }, 2, 0xFFFF, 210},
    {"path length 65535", [](const TrailerLayout& l) { return l.path_length(1); }, 2, 0xFFFF, 214},
    {"path index beyond the paths", [](const TrailerLayout& l) { return l.record(1) + format::kRecordPathIndex; }, 2,
     3, 210},
    {"compressed size past the start",
     [](const TrailerLayout& l) { return l.record(0) + format::kRecordCompressedSize; }, 4, 0xFFFFFFF0, 210},
    {"compressed size 2^31", [](const TrailerLayout& l) { return l.record(0) + format::kRecordCompressedSize; }, 4,
     0x80000000, 210},
    {"name length 255", [](const TrailerLayout& l) { return l.record(1) + format::kRecordNameLength; }, 1, 255, -1},
    {"compressed size 0", [](const TrailerLayout& l) { return l.record(1) + format::kRecordCompressedSize; }, 4, 0,
     -1},
};

TEST_F(HostileArchive, SizesAndIndexesPointingElsewhereEndDefined) {
    SfxArchive a;
    a.paths = {"one\\", "one\\two\\"};
    a.members = {make_member("x.txt", std::string(300, 'x'), 1), make_member("y.txt", "second", 2)};
    const std::string good = build_trailer_bytes(a);
    const TrailerLayout layout = trailer_layout(good);
    for (const Lie& lie : kLies) {
        std::string trailer = good;
        write_field(trailer, lie.field(layout), lie.width, lie.value);
        const auto [r, z] = run_both(trailer);
        EXPECT_TRUE(ended_with_a_known_outcome(r)) << lie.what;
        if (lie.extractor_code >= 0) {
            EXPECT_EQ(r.exit_code, lie.extractor_code) << lie.what << "\n" << r.err;
            EXPECT_EQ(z.list, 1) << lie.what;
        }
        for (const int code : {z.list, z.test, z.extract}) EXPECT_TRUE(code == 0 || code == 1) << lie.what;
        EXPECT_EQ(z.err.find("Sanitizer"), std::string::npos) << z.err;
    }
}

// A sound member "after.txt" holding "after", to follow a hostile member
// `like` (its other fields kept); its stream goes to `stream`.
MemberRecord member_after(const MemberRecord& like, std::string* stream) {
    MemberRecord after = like;
    after.name = "after.txt";
    after.uncompressed_size = 5;
    after.crc = crc32Of(reinterpret_cast<const uint8_t*>("after"), 5);
    *stream = compress_member("after");
    after.compressed_size = uint32_t(stream->size());
    return after;
}

// A member whose stream holds 4 MB while its record claims 1000 bytes, with
// the CRC of the 4 MB: only the stored size can stop it, in both programs.
TEST_F(HostileArchive, MemberExpandingBeyondItsStoredSize) {
    const std::string content(4'000'000, 'z');
    MemberRecord r;
    r.name = "bomb";
    r.uncompressed_size = 1000;
    r.crc = crc32Of(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    const std::string stream = compress_member(content);
    r.compressed_size = uint32_t(stream.size());
    std::string after_stream;
    const MemberRecord after = member_after(r, &after_stream);
    const std::string trailer = build_trailer({r, after}, {stream, after_stream}, {}, 0);

    const auto [x, z] = run_both(trailer);
    // The extractor program stops it at its stored size too, as a damaged
    // member, and goes no further.
    EXPECT_EQ(x.exit_code, 125) << x.err;
    EXPECT_TRUE(ended_with_a_known_outcome(x));
    EXPECT_LE(largest_file_below(sfx.run_dir()), 1000u);
    EXPECT_FALSE(file_exists(sfx.run_dir() + "/after.txt"));
    // zavex stops the member at its stored size, reports it and goes on.
    EXPECT_EQ(z.test, 1);
    EXPECT_NE(z.err.find("bomb: damaged: more data than the stored size"), std::string::npos) << z.err;
    EXPECT_EQ(z.extract, 1);
    EXPECT_NE(z.err.find("Corrupt Archive. Invalid CRC\n"), std::string::npos) << z.err;
    EXPECT_LE(largest_file_below(target), 1000u);
    EXPECT_EQ(read_file(target + "/after.txt"), "after");
}

// A member whose stream holds fewer bytes than its record claims, with the
// CRC of what it holds: damaged like a wrong CRC, in both programs (the
// 100,000 bytes are decoded ahead, the 6 bytes in turn).
TEST_F(HostileArchive, MemberShorterThanItsStoredSize) {
    const struct {
        size_t held;
        uint32_t claimed;
    } cases[] = {{6, 0xFFFFFFFF}, {100000, 100001}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.held);
        const std::string content = string_of(random_bytes(c.held, 5));
        MemberRecord r;
        r.name = "short";
        r.uncompressed_size = c.claimed;
        r.crc = crc32Of(reinterpret_cast<const uint8_t*>(content.data()), content.size());
        const std::string stream = compress_member(content);
        r.compressed_size = uint32_t(stream.size());
        std::string after_stream;
        const MemberRecord after = member_after(r, &after_stream);
        fs::remove_all(target);
        fs::create_directories(target);
        fs::remove_all(sfx.run_dir());
        fs::create_directories(sfx.run_dir());
        const auto [x, z] = run_both(build_trailer({r, after}, {stream, after_stream}, {}, 0));
        EXPECT_EQ(x.exit_code, 125) << x.err;
        EXPECT_EQ(x.err, "Damaged member: short\nCorrupt Archive. Invalid CRC\n");
        EXPECT_EQ(names_in(sfx.run_dir()), std::set<std::string>{});
        EXPECT_EQ(z.test, 1);
        EXPECT_NE(z.err.find("short: damaged: less data than the stored size"), std::string::npos) << z.err;
        EXPECT_EQ(z.extract, 1);
        EXPECT_NE(z.err.find("Corrupt Archive. Invalid CRC\n"), std::string::npos) << z.err;
        EXPECT_EQ(names_in(target), std::set<std::string>{"after.txt"});
        EXPECT_EQ(read_file(target + "/after.txt"), "after");
    }
}

TEST_F(HostileArchive, DestinationThatIsAFolderIsLeftAlone) {
    SfxArchive a;
    a.paths = {"sub\\"};
    a.members = {make_member("d", "member d"), make_member("e", "member e", 1), make_member("last.txt", "kept")};
    const std::string trailer = build_trailer_bytes(a);
    for (const std::string& root : {sfx.run_dir(), target}) {
        fs::create_directories(root + "/d");
        fs::create_directories(root + "/sub/e");
        write_file(root + "/d/inside", "mine");
    }
    const auto [r, z] = run_both(trailer);
    EXPECT_EQ(r.exit_code, kExitMemberNotWritten);
    EXPECT_EQ(r.err, "Could not open file: d\nFor output, skipping.\nCould not open file: sub\\e\nFor output, skipping.\n");
    EXPECT_EQ(z.extract, 1) << z.err;
    for (const std::string& root : {sfx.run_dir(), target}) {
        EXPECT_EQ(read_file(root + "/d/inside"), "mine") << root;
        EXPECT_TRUE(fs::is_directory(root + "/sub/e")) << root;
        EXPECT_EQ(read_file(root + "/last.txt"), "kept") << root;
    }
}

}  // namespace
