// An archive trailer made by an independent writer, run behind our extractor.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "sfx_fixture.h"

using namespace zavex::test;

namespace {

// README.TXT is the banner of this archive: the listing shows all 3 members, while the prompt
// counts 2 and the file is not extracted.
TEST(SharedTrailer, ListsAndExtractsAsItsMakerExpects) {
    ZAVEX_REQUIRE_VECTORS();
    ZAVEX_REQUIRE_CORPUS();
    TempDir dir;
    const std::string sfx = write_sfx(dir.path, read_file(vectors_dir() + "/three-members.trailer"));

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
    // The banner's carriage return must come through unchanged.
    EXPECT_EQ(r.out, "Welcome to the demo archive.\r\n" + prompt_text(2, sfx));
    EXPECT_EQ(read_file(dir.file("docs/alice29.txt")), read_file(corpus_dir() + "/alice29.txt").substr(0, 5000));
    // These 3000 and 10 bytes add up to the 3010 in the listing. The backslashes of the stored
    // path have become folders.
    EXPECT_EQ(read_file(dir.file("docs/old/Notes.doc")), std::string(3000, 'x') + std::string(10, 'y'));
    struct stat st;
    ASSERT_EQ(stat(dir.file("docs/old/Notes.doc").c_str(), &st), 0);
    // No write bit may be set for owner, group or others, so the file has to arrive read-only.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    EXPECT_FALSE(file_exists(dir.file("README.TXT")));
}

}  // namespace
