// The extractor program's screens: title, count, prompt, banner and listing.
#include <gtest/gtest.h>

#include "extraction.h"
#include "sfx_fixture.h"

using namespace zavex;
using namespace zavex::test;

namespace {

// Each test fills `archive` first and then calls sfx(), which encodes the members as they stand at
// that moment and returns the path of the written program. The program runs in that same folder,
// so extracted files appear beside it.
class SfxScreens : public ::testing::Test {
protected:
    TempDir dir;
    SfxArchive archive;
    std::string sfx() { return write_sfx(dir.path, build_trailer_bytes(archive)); }
};

// Any answer here other than yes must end the run after the prompt and before a file is made. The
// empty string covers input that ends without an answer, and "\x1b" is the Escape key.
TEST_F(SfxScreens, PromptWithoutBannerCountsEveryMemberAndRefusalEndsWith130) {
    archive.members = {make_member("a.txt", "alpha"), make_member("b.txt", "beta")};
    const std::string path = sfx();
    for (const char* answer : {"n", "", "\x1b", "q"}) {
        const ProcessResult r = run_sfx(path, {}, dir.path, answer);
        EXPECT_EQ(r.exit_code, 130) << "answer " << answer;
        EXPECT_EQ(r.out, prompt_text(2, path));
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(file_exists(dir.file("a.txt")));
    }
}

// The banner index counts from 1, so 2 picks README. Its text comes before the prompt, the count
// drops from 3 to 2, and it is not written to disk. The capital Y also checks that the answer may
// be in either case.
TEST_F(SfxScreens, BannerMemberIsShownFirstAndNotCounted) {
    archive.members = {make_member("a.txt", "alpha"), make_member("README", "Welcome!\n"), make_member("b.txt", "beta")};
    archive.banner = 2;
    const std::string path = sfx();
    const ProcessResult r = run_sfx(path, {}, dir.path, "Y");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Welcome!\n" + prompt_text(2, path));
    EXPECT_EQ(read_file(dir.file("a.txt")), "alpha");
    EXPECT_EQ(read_file(dir.file("b.txt")), "beta");
    EXPECT_FALSE(file_exists(dir.file("README")));
}

// With one member, index 5 points at nothing. The count must stay 1, since no member was taken out
// as the banner, and extraction goes on as usual.
TEST_F(SfxScreens, BannerIndexBeyondMemberCountShowsNoBanner) {
    archive.members = {make_member("a.txt", "alpha")};
    archive.banner = 5;
    const std::string path = sfx();
    const ProcessResult r = run_sfx(path, {}, dir.path, "y");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, prompt_text(1, path));
    EXPECT_EQ(read_file(dir.file("a.txt")), "alpha");
}

// With no members the total percentage would divide by zero, so the listing has to print 0%.
// Answering yes to zero files is a success, not an error.
TEST_F(SfxScreens, EmptyArchivePromptsAndListsZeroTotals) {
    const std::string path = sfx();
    ProcessResult r = run_sfx(path, {}, dir.path, "y");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, prompt_text(0, path));
    r = run_sfx(path, {"-l"}, dir.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out,
              " Unc. Size Cmp. Size    % Date       Time  Name\n"
              " --------- --------- ---- ---------- ----- ----\n"
              "         0         0   0%                  0 Files\n");
}

TEST_F(SfxScreens, ListingShowsColumnsNormalisedDatesAndTotals) {
    // Streams are never decoded by a listing, so their sizes can be chosen.
    auto sized = [](const std::string& name, size_t unc, size_t cmp, uint16_t date, uint16_t time) {
        SfxMember m;
        m.name = name;
        m.data = std::string(unc, 'x');
        // The stream must not be empty, because build_trailer_bytes would then compress the data
        // itself and the chosen size would be lost.
        m.stream = std::string(cmp, 's');
        m.date = date;
        m.time = time;
        return m;
    };
    archive.paths = {"docs\\", "docs\\old\\"};
    archive.members = {
        sized("plain.txt", 8, 5, format::pack_date(2003, 11, 2), format::pack_time(8, 0, 0)),
        sized("month0.txt", 3, 2, format::pack_date(2000, 0, 15), format::pack_time(10, 30, 0)),
        sized("sixty.txt", 200, 133, format::pack_date(1999, 12, 31), format::pack_time(23, 59, 60)),
        sized("feb31.txt", 10, 20, format::pack_date(2001, 2, 31), format::pack_time(12, 0, 0)),
        sized("hour25.txt", 100, 1, format::pack_date(2010, 6, 30), format::pack_time(25, 5, 0)),
    };
    // Path indexes count from 1 and 0 means no folder, so 1 is "docs\" and 2 is "docs\old\".
    archive.members[1].path_index = 1;
    archive.members[2].path_index = 2;
    archive.banner = 1;  // listed like any other member
    const ProcessResult r = run_sfx(sfx(), {"-l"}, dir.path);
    EXPECT_EQ(r.exit_code, 0) << r.err;
    // The percentage is the space saved, rounded to the nearest whole: 8 to 5 saves 37.5 and shows
    // 38, 200 to 133 saves 33.5 and shows 34. A member that grew, 10 to 20, shows 0 instead of a
    // negative number. The total is worked out from the sums, (321 - 161) / 321 = 49.8, not from
    // the rows. Dates out of range carry over: month 0 of 2000 is December 1999, second 60 on New
    // Year's Eve starts 2000, February 31 is March 3, and hour 25 is 01:05 the next day.
    EXPECT_EQ(r.out,
              " Unc. Size Cmp. Size    % Date       Time  Name\n"
              " --------- --------- ---- ---------- ----- ----\n"
              "         8         5  38% 11/02/2003 08:00 plain.txt\n"
              "         3         2  33% 12/15/1999 10:30 docs\\month0.txt\n"
              "       200       133  34% 01/01/2000 00:00 docs\\old\\sixty.txt\n"
              "        10        20   0% 03/03/2001 12:00 feb31.txt\n"
              "       100         1  99% 07/01/2010 01:05 hour25.txt\n"
              "       321       161  50%                  5 Files\n");
}

TEST_F(SfxScreens, MasksSelectWhatIsListedAndCounted) {
    archive.paths = {"src\\"};
    archive.members = {make_member("main.c", "int main;"), make_member("util.h", "x"), make_member("notes.txt", "n"),
                       make_member("dll.c", "d")};
    archive.members[0].path_index = 1;
    const std::string path = sfx();
    // An include mask that matches nothing is named after the totals, and
    // the run ends with 11.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> listed;
        // Doubles as the expected exit code: empty means 0, anything else means 11.
        std::string unmatched;
    } cases[] = {
        {{"-l"}, {"src\\main.c", "util.h", "notes.txt", "dll.c"}, ""},
        {{"-l", "*.[ch]"}, {"src\\main.c", "util.h", "dll.c"}, ""},
        {{"-l", "*.[ch]", "-x", "[df]*", "*ll.c"}, {"src\\main.c", "util.h"}, ""},
        // A mask is matched against the whole destination name.
        {{"-l", "main.c"}, {}, "No member matches: main.c\n"},
        {{"-x", "*.TXT", "-l"}, {"src\\main.c", "util.h", "dll.c"}, ""},
        {{"-c", "-l", "*.TXT"}, {}, "No member matches: *.TXT\n"},
        {{"-j", "-l", "main.c"}, {"main.c"}, ""},
        {{"-l", "*.zip", "*.h", "dll.c", "-x", "*.h", "none"}, {"dll.c"}, "No member matches: *.zip\n"},
    };
    // Among the cases, "main.c" misses "src\main.c" until -j drops the folder, and "*.TXT" finds
    // notes.txt until -c makes case count. In the last one "*.h" did match util.h before the
    // exclude mask removed it, so only "*.zip" is named.
    for (const Case& c : cases) {
        const ProcessResult r = run_sfx(path, c.args, dir.path);
        EXPECT_EQ(r.exit_code, c.unmatched.empty() ? 0 : kExitNoMemberMatches);
        EXPECT_EQ(r.err, c.unmatched);
        std::string names;
        size_t count = 0;
        // Members from make_member keep the default time, so "08:00 " stands right before the name
        // in every row. The name starts 6 characters later and runs to the end of the line. With
        // no rows the loop does not run and the count checked below is 0.
        for (size_t pos = r.out.find("08:00 "); pos != std::string::npos; pos = r.out.find("08:00 ", pos + 1)) {
            const size_t start = pos + 6, end = r.out.find('\n', start);
            names += r.out.substr(start, end - start) + ";";
            ++count;
        }
        std::string expected;
        for (const std::string& n : c.listed) expected += n + ";";
        EXPECT_EQ(names, expected) << c.args.back();
        // The leading space makes the whole number match, so 13 Files cannot pass for 3.
        EXPECT_NE(r.out.find(" " + std::to_string(count) + " Files\n"), std::string::npos);
    }
}

// The program is written with an empty trailer, so help has to be answered before an archive is
// looked for. In the second run /h stands between -l and the unknown -q, and the empty standard
// error shows that -q is not reported.
TEST(SfxHelp, HelpEndsWithCode2EvenWithoutArchive) {
    TempDir dir;
    const std::string stub = write_sfx(dir.path, "");
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{{"-h"}, {"-l", "/h", "-q"}}) {
        const ProcessResult r = run_sfx(stub, args, dir.path);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.err, "");
        size_t lines = 0, names = 0;
        for (char c : r.out) lines += c == '\n';
        for (size_t p = r.out.find(stub); p != std::string::npos; p = r.out.find(stub, p + 1)) ++names;
        EXPECT_EQ(lines, 69u);  // 68 lines, one of which starts with an extra newline
        EXPECT_EQ(names, 4u);
        // Searching backwards from position 0 can only match at the very start, so this tests how
        // the text begins.
        EXPECT_EQ(r.out.rfind("Zavex Extractor for Self-Extracting Archives\n", 0), 0u);
    }
}

// The rejected "-q" becomes an include mask and selects the member of that name, which is why the
// run ends with 0 and not 11, and why "other" is left out.
TEST(SfxOptions, UnknownLetterIsReportedAndTakenAsMask) {
    TempDir dir;
    SfxArchive archive;
    archive.members = {make_member("-q", "dash"), make_member("other", "o")};
    const std::string path = write_sfx(dir.path, build_trailer_bytes(archive));
    const ProcessResult r = run_sfx(path, {"-l", "-q"}, dir.path);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, path + ": Illegal Option -- q\n");
    EXPECT_NE(r.out.find(" -q\n"), std::string::npos);
    EXPECT_EQ(r.out.find("other"), std::string::npos);
}

}  // namespace
