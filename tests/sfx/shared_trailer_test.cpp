// An archive trailer made by an independent writer, run behind our extractor,
// as it is and behind an extension area of ours.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "crc32.h"
#include "extension_area.h"
#include "extension_writer.h"
#include "sfx_fixture.h"

using namespace zavex::test;

namespace {

// Lists and extracts `sfx` (in `dir`) as the trailer's maker expects.
void expect_as_its_maker_expects(const std::string& sfx, const TempDir& dir) {
    ProcessResult r = run_sfx(sfx, {"-l"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out,
              " Unc. Size Cmp. Size    % Date       Time  Name\n"
              " --------- --------- ---- ---------- ----- ----\n"
              "        30        36   0% 05/17/1996 13:45 README.TXT\n"
              "      5000      2178  56% 11/02/2003 08:00 docs\\alice29.txt\n"
              "      3010        23  99% 12/31/1999 23:59 docs\\old\\Notes.doc\n"
              "      8040      2237  72%                  3 Files\n");

    r = run_sfx(sfx, {}, dir.path, "y");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Welcome to the demo archive.\r\n" + prompt_text(2, sfx));
    EXPECT_EQ(read_file(dir.file("docs/alice29.txt")), read_file(corpus_dir() + "/alice29.txt").substr(0, 5000));
    EXPECT_EQ(read_file(dir.file("docs/old/Notes.doc")), std::string(3000, 'x') + std::string(10, 'y'));
    struct stat st;
    ASSERT_EQ(stat(dir.file("docs/old/Notes.doc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_FALSE(file_exists(dir.file("README.TXT")));
}

TEST(SharedTrailer, ListsAndExtractsAsItsMakerExpects) {
    ZAVEX_REQUIRE_VECTORS();
    ZAVEX_REQUIRE_CORPUS();
    TempDir dir;
    const std::string sfx = write_sfx(dir.path, read_file(vectors_dir() + "/three-members.trailer"));
    expect_as_its_maker_expects(sfx, dir);
}

// The trailer finds its members from the end, so an extension area in front
// of it (a digest over the trailer, a record of a type not known yet) is
// part of what comes first: the archive reads exactly as without it.
TEST(SharedTrailer, AnExtensionAreaInFrontIsPassedOver) {
    ZAVEX_REQUIRE_VECTORS();
    ZAVEX_REQUIRE_CORPUS();
    TempDir dir;
    const std::string trailer = read_file(vectors_dir() + "/three-members.trailer");
    const uint32_t crc = zavex::crc32Of(reinterpret_cast<const uint8_t*>(trailer.data()), trailer.size());
    const std::string area = zavex::encode_extension_area(
        {{zavex::format::kExtensionDigest, zavex::digest_record_body(trailer.size(), crc)},
         {uint8_t(zavex::format::kLastKnownExtensionRecord + 1), "a record of a later kind"}});
    ASSERT_FALSE(area.empty());
    expect_as_its_maker_expects(write_sfx(dir.path, area + trailer), dir);

    // The area is found all the same: a digest that does not match the
    // trailer is refused before anything is written.
    TempDir other;
    const std::string wrong = zavex::encode_extension_area(
        {{zavex::format::kExtensionDigest, zavex::digest_record_body(trailer.size(), crc ^ 1)}});
    const ProcessResult r = run_sfx(write_sfx(other.path, wrong + trailer), {"-o"}, other.path, "y");
    EXPECT_EQ(r.exit_code, 125);
    EXPECT_EQ(r.err, "Damaged archive: its bytes differ from its digest; nothing was written\n");
    EXPECT_FALSE(file_exists(other.file("docs")));
}

}  // namespace
