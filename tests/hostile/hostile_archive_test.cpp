// Archives made to harm: names that climb out of the target folder, indexes
// and sizes that point elsewhere, a member that expands far beyond its
// stored size, a member whose destination is a folder. Each goes through the
// extractor program and through zavex.
#include <gtest/gtest.h>

#include <filesystem>

#include "crc32.h"
#include "hostile_support.h"
#include "failure.h"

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
    std::string target = zavex_dir + "/target";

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
    size_t offset_from_end;  // of the field's first byte
    int width;
    uint32_t value;
    int extractor_code;  // as the parent sees it; -1: any defined ending
};

// From the end: central directory 14 bytes, path directory 9 + 4 + 12 bytes
// ("one\" and "one\two\"), then the two 26-byte records.
constexpr size_t kRecord1 = 14 + 25 + 26;
constexpr size_t kRecord0 = kRecord1 + 26;

const Lie kLies[] = {
    {"member count 65535", 14 - 4, 2, 0xFFFF, 210},
    {"path count 65535", 14 - 8, 2, 0xFFFF, 210},
    {"path length 65535", 14 + 3 + 2, 2, 0xFFFF, 214},
    {"path index beyond the paths", kRecord1 - 3, 2, 3, 210},
    {"compressed size past the start", kRecord0 - 10, 4, 0xFFFFFFF0, 210},
    {"compressed size 2^31", kRecord0 - 10, 4, 0x80000000, 210},
    {"name length 255", kRecord1 - 5, 1, 255, -1},
    {"compressed size 0", kRecord1 - 10, 4, 0, -1},
};

TEST_F(HostileArchive, SizesAndIndexesPointingElsewhereEndDefined) {
    SfxArchive a;
    a.paths = {"one\\", "one\\two\\"};
    a.members = {make_member("x.txt", std::string(300, 'x'), 1), make_member("y.txt", "second", 2)};
    const std::string good = build_trailer_bytes(a);
    for (const Lie& lie : kLies) {
        std::string trailer = good;
        const size_t at = trailer.size() - lie.offset_from_end;
        for (int i = 0; i < lie.width; ++i) trailer[at + i] = char(lie.value >> (8 * (lie.width - 1 - i)));
        const auto [r, z] = run_both(trailer);
        EXPECT_TRUE(ended_as_specified(r)) << lie.what;
        if (lie.extractor_code >= 0) {
            EXPECT_EQ(r.exit_code, lie.extractor_code) << lie.what << "\n" << r.err;
            EXPECT_EQ(z.list, 1) << lie.what;
        }
        for (const int code : {z.list, z.test, z.extract}) EXPECT_TRUE(code == 0 || code == 1) << lie.what;
        EXPECT_EQ(z.err.find("Sanitizer"), std::string::npos) << z.err;
    }
}

// A member whose stream holds 4 MB while its record claims 1000 bytes, with
// the CRC of the 4 MB: only the stored size can stop it.
TEST_F(HostileArchive, MemberExpandingBeyondItsStoredSize) {
    const std::string content(4'000'000, 'z');
    MemberRecord r;
    r.name = "bomb";
    r.uncompressed_size = 1000;
    r.crc = crc32Of(reinterpret_cast<const uint8_t*>(content.data()), content.size());
    const std::string stream = compress_member(content);
    r.compressed_size = uint32_t(stream.size());
    MemberRecord after = r;
    after.name = "after.txt";
    after.uncompressed_size = 5;
    after.crc = crc32Of(reinterpret_cast<const uint8_t*>("after"), 5);
    const std::string after_stream = compress_member("after");
    after.compressed_size = uint32_t(after_stream.size());
    const std::string trailer = build_trailer({r, after}, {stream, after_stream}, {}, 0);

    const auto [x, z] = run_both(trailer);
    // The extractor program checks the CRC alone, as it always has.
    EXPECT_EQ(x.exit_code, 0) << x.err;
    EXPECT_EQ(fs::file_size(sfx.run_dir() + "/bomb"), content.size());
    // zavex stops the member at its stored size, reports it and goes on.
    EXPECT_EQ(z.test, 1);
    EXPECT_NE(z.err.find("bomb: damaged: more data than the stored size"), std::string::npos) << z.err;
    EXPECT_EQ(z.extract, 1);
    EXPECT_NE(z.err.find("Corrupt Archive. Member larger than its stored size\n"), std::string::npos) << z.err;
    EXPECT_LE(largest_file_below(target), 1000u);
    EXPECT_EQ(read_file(target + "/after.txt"), "after");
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
