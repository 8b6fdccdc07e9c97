// Extraction through the built program: files and folders written, overwrite
// policies and their question, output to standard output, the progress line,
// CRC failures, time stamps and the read-only attribute.
#include <gtest/gtest.h>

#include "extract_fixture.h"
#include "extraction.h"

using namespace zavex;
using namespace zavex::test;

namespace {

// The figures of a progress line for a member.
std::string figures(const SfxMember& m) {
    // The sizes are worked out from the data again rather than read from the archive, so a
    // comparison holds as long as compress_member() gives the size that the built program stores.
    const uint32_t cmp = uint32_t(compress_member(m.data).size()), unc = uint32_t(m.data.size());
    // The casts from uint32_t keep each size to ten digits, so the longest line takes 39
    // characters and its terminator, well inside the buffer.
    char buf[64];
    std::snprintf(buf, sizeof buf, " %8lu -> %8lu: %2u%%\n", (unsigned long)cmp, (unsigned long)unc,
                  unsigned(percent(unc, cmp)));
    return buf;
}

// The third argument of member() is a 1-based index into archive.paths: 1 puts b.txt into docs\, 2
// puts c.bin into docs\old\deep\, and a.txt, which has none, lands in the working folder itself.
TEST_F(ExtractTest, WritesFilesAndFoldersWithStoredTimesAndPermissions) {
    archive.paths = {"docs\\", "docs\\old\\deep\\"};
    archive.members = {member("a.txt", "alpha\n"), member("b.txt", "read only", 1),
                       member("c.bin", string_of(random_bytes(30000, 7)), 2)};
    // The read-only bit is set here together with another bit, and c.bin gets no bits at all, so
    // the mode checks below can tell the effect of the one from that of the rest.
    archive.members[1].attrib = 0x21;
    archive.members[1].date = format::pack_date(1999, 12, 31);
    archive.members[1].time = format::pack_time(23, 59, 58);
    archive.members[2].attrib = 0x00;
    archive.members[2].date = format::pack_date(2021, 6, 30);
    archive.members[2].time = format::pack_time(12, 34, 56);
    make_directory(at("docs"));  // partly existing: "docs" is there, "old\deep" is not
    write_file(at("docs/keep.txt"), "kept");

    const time_t before = time(nullptr);
    const ProcessResult r = extract({});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, prompt());
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tree_of(cwd), (std::set<std::string>{"a.txt", "docs/", "docs/keep.txt", "docs/b.txt", "docs/old/",
                                                   "docs/old/deep/", "docs/old/deep/c.bin"}));
    EXPECT_EQ(read_file(at("a.txt")), "alpha\n");
    EXPECT_EQ(read_file(at("docs/b.txt")), "read only");
    EXPECT_EQ(read_file(at("docs/old/deep/c.bin")), archive.members[2].data);
    EXPECT_EQ(read_file(at("docs/keep.txt")), "kept");

    EXPECT_EQ(mtime_of(at("a.txt")), default_member_time());
    EXPECT_EQ(mtime_of(at("docs/b.txt")), utc_time(1999, 12, 31, 23, 59, 58));
    EXPECT_EQ(mtime_of(at("docs/old/deep/c.bin")), utc_time(2021, 6, 30, 12, 34, 56));
    struct stat st;
    ASSERT_EQ(stat(at("a.txt").c_str(), &st), 0);
    EXPECT_GE(st.st_atime, before - 1) << "the access time is not the stored one";

    // The read-only bit takes every write permission away; other bits change nothing.
    EXPECT_EQ(mode_of(at("a.txt")), 0644u);
    // Clearing the three write bits, 0222, from the usual 0644 leaves 0444.
    EXPECT_EQ(mode_of(at("docs/b.txt")), 0444u);
    EXPECT_EQ(mode_of(at("docs/old/deep/c.bin")), 0644u);
    EXPECT_EQ(mode_of(at("docs/old")), 0755u);
    EXPECT_EQ(mode_of(at("docs/old/deep")), 0755u);
}

TEST_F(ExtractTest, StoredTimeIsReadAsLocalTime) {
    archive.members = {member("a.txt", "alpha")};
    // The run needs a time zone of its own, so it goes through run_process() directly, and the "y"
    // that confirms the title prompt has to be supplied here.
    ProcessOptions options;
    options.cwd = cwd;
    options.stdin_data = "y";
    options.env = {"TZ=ZVX-3"};  // three hours east of UTC, no zone files needed
    const ProcessResult r = run_process({sfx()}, options);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // East of UTC, local noon falls at 09:00 UTC, so the same stored time gives an mtime 10800
    // seconds smaller than in the runs made in UTC.
    EXPECT_EQ(mtime_of(at("a.txt")), default_member_time() - 3 * 3600);
}

// Five folder paths: one wholly new, one begun on disk, and three where a plain file stands in the
// way, as the first, the last or a middle component. Each gets one member named x whose text tells
// its path index.
TEST_F(ExtractTest, FoldersAreCreatedComponentByComponent) {
    archive.paths = {"new1\\new2\\", "part1\\part2\\part3\\", "file1\\sub\\", "file2\\", "mid\\file3\\sub\\"};
    for (uint16_t p = 1; p <= archive.paths.size(); ++p)
        archive.members.push_back(member("x", "in " + std::to_string(p), p));
    // Stored after the failing members, this one shows that a path that cannot be made does not
    // end the run.
    archive.members.push_back(member("last.txt", "last"));
    make_directory(at("part1"));
    write_file(at("file1"), "a file");
    write_file(at("file2"), "a file");
    make_directory(at("mid"));
    write_file(at("mid/file3"), "a file");

    const ProcessResult r = extract({});
    // Three of the six members are written, yet the exit code still reports the ones that were
    // not.
    EXPECT_EQ(r.exit_code, kExitMemberNotWritten);
    // A file in the place of the last folder, as with file2, shows up when the member's file is
    // opened. A file earlier in the path already stops the creation of the folders below it.
    EXPECT_EQ(r.err,
              "Could not Create Path: file1\\sub\\\nSkipping: file1\\sub\\x\n"
              "Could not open file: file2\\x\nFor output, skipping.\n"
              "Could not Create Path: mid\\file3\\sub\\\nSkipping: mid\\file3\\sub\\x\n");
    EXPECT_EQ(tree_of(cwd),
              (std::set<std::string>{"new1/", "new1/new2/", "new1/new2/x", "part1/", "part1/part2/",
                                     "part1/part2/part3/", "part1/part2/part3/x", "file1", "file2", "mid/",
                                     "mid/file3", "last.txt"}));
    EXPECT_EQ(read_file(at("new1/new2/x")), "in 1");
    EXPECT_EQ(read_file(at("part1/part2/part3/x")), "in 2");
    EXPECT_EQ(read_file(at("last.txt")), "last");
}

// The answers cover just the overwrite questions, since extract() confirms the title prompt
// itself: "yn" is yes for a.txt and no for b.txt. Either letter case counts, and when both -n and
// -o are given, -n wins. The case with zero bytes passes its length because a plain literal would
// end at the first of them; those bytes answer nothing, so it acts like "yn".
TEST_F(ExtractTest, OverwritePoliciesAndQuestionAnswers) {
    archive.members = {member("a.txt", "new a"), member("b.txt", "new b")};
    const time_t old_time = utc_time(1995, 5, 5, 5, 5, 6);
    struct Case {
        std::vector<std::string> args;
        std::string answers;
        const char* a;
        const char* b;
        std::string err;
    } cases[] = {
        {{}, "yn", "new a", "old b", question("a.txt") + question("b.txt")},
        {{}, "Ny", "old a", "new b", question("a.txt") + question("b.txt")},
        {{}, "Y", "new a", "old b", question("a.txt") + question("b.txt")},  // end of input: no
        {{}, "", "old a", "old b", question("a.txt") + question("b.txt")},
        {{}, std::string("\0y\0n", 4), "new a", "old b", question("a.txt") + question("b.txt")},
        // 0xE0 is judged itself; its second code answers the next question.
        {{}, "\xe0y", "old a", "new b", question("a.txt") + question("b.txt")},
        {{"-o"}, "", "new a", "new b", ""},
        {{"-n"}, "yy", "old a", "old b", ""},
        {{"-n", "-o"}, "", "old a", "old b", ""},
    };
    for (const Case& c : cases) {
        const std::string what = ::testing::PrintToString(c.args) + " answers " + ::testing::PrintToString(c.answers);
        write_file(at("a.txt"), "old a");
        write_file(at("b.txt"), "old b");
        // Writing a file sets its time to now, so the old time has to be put on afterwards. Every
        // round starts from this state, whatever the round before replaced.
        set_mtime(at("a.txt"), old_time);
        set_mtime(at("b.txt"), old_time);
        const ProcessResult r = extract(c.args, c.answers);
        EXPECT_EQ(r.exit_code, 0) << what;
        EXPECT_EQ(r.out, prompt()) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(read_file(at("a.txt")), c.a) << what;
        EXPECT_EQ(read_file(at("b.txt")), c.b) << what;
        // The expected text tells which time to look for: "new a" begins with "n" and must bear
        // the member's time, while "old a" must keep the 1995 one.
        EXPECT_EQ(mtime_of(at("a.txt")), c.a[0] == 'n' ? default_member_time() : old_time) << what;
        EXPECT_EQ(tree_of(cwd), (std::set<std::string>{"a.txt", "b.txt"})) << what;
    }
}

TEST_F(ExtractTest, VerboseRunShowsNothingForSkippedMembers) {
    archive.members = {member("a.txt", "new a"), member("b.txt", "new b")};
    write_file(at("a.txt"), "old a");
    // Only a.txt exists, so the single "n" is used up by it and b.txt raises no question. The 18
    // characters of "Extracting b.txt: " need one tab to reach column 24.
    const ProcessResult r = extract({"-v"}, "n");
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, prompt() + "Extracting b.txt: \t" + figures(archive.members[1]));
    EXPECT_EQ(r.err, question("a.txt"));
}

// A member replaces a file only when its time is strictly later, so of files one second older,
// equal and one second newer just the first is a candidate. A missing file is created by -u and
// refused by -f, and -f prevails when both are given. The refusal leaves the exit code at 0.
TEST_F(ExtractTest, FreshenAndUpdateReplaceOnlyOlderFiles) {
    archive.paths = {"new\\"};
    archive.members = {member("older", "member"), member("equal", "member"), member("newer", "member"),
                       member("missing", "member", 1)};
    const time_t t = default_member_time();
    const std::string freshen_refusal = "File: new\\missing\nDoes Not exist, Cannot Freshen.\n";
    struct Case {
        std::vector<std::string> args;
        std::string answers;
        bool older_replaced;
        bool missing_created;
        std::string err;
    } cases[] = {
        {{"-f", "-o"}, "", true, false, freshen_refusal},
        {{"-u", "-o"}, "", true, true, ""},
        {{"-f", "-u", "-o"}, "", true, false, freshen_refusal},
        {{"-u"}, "y", true, true, question("older")},  // a newer member still meets the question
        {{"-f"}, "n", false, false, question("older") + freshen_refusal},
    };
    for (const Case& c : cases) {
        const std::string what = ::testing::PrintToString(c.args);
        const struct {
            const char* name;
            time_t time;
        } existing[] = {{"older", t - 1}, {"equal", t}, {"newer", t + 1}};
        for (const auto& e : existing) {
            write_file(at(e.name), "existing");
            set_mtime(at(e.name), e.time);
        }
        const ProcessResult r = extract(c.args, c.answers);
        EXPECT_EQ(r.exit_code, 0) << what;
        EXPECT_EQ(r.err, c.err) << what;
        EXPECT_EQ(read_file(at("older")), c.older_replaced ? "member" : "existing") << what;
        if (c.older_replaced) {
            EXPECT_EQ(mtime_of(at("older")), t) << what;
        }
        EXPECT_EQ(read_file(at("equal")), "existing") << what;
        EXPECT_EQ(read_file(at("newer")), "existing") << what;
        EXPECT_EQ(mtime_of(at("newer")), t + 1) << what;
        EXPECT_EQ(file_exists(at("new/missing")), c.missing_created) << what;
        // A refused member must not leave its folder behind either, so the folder exists exactly
        // when the member was written.
        EXPECT_EQ(is_directory(at("new")), c.missing_created) << what;
        if (c.missing_created) {
            EXPECT_EQ(read_file(at("new/missing")), "member") << what;
            // The next case needs the member missing again. The file goes first because rmdir()
            // takes only an empty folder.
            std::remove(at("new/missing").c_str());
            rmdir(at("new").c_str());
        }
    }
}

TEST_F(ExtractTest, ExistingFolderBearingTheNameIsNotReplaced) {
    archive.members = {member("a.txt", "alpha"), member("b.txt", "beta")};
    make_directory(at("a.txt"));
    write_file(at("a.txt/inside"), "inside");
    const std::string refusal = "Could not open file: a.txt\nFor output, skipping.\n";
    struct Case {
        std::vector<std::string> args;
        std::string answers;
        std::string err;
        int exit_code;  // a member the user chose to pass over is no failure
    } cases[] = {
        {{"-o"}, "", refusal, kExitMemberNotWritten},
        {{}, "y", question("a.txt") + refusal, kExitMemberNotWritten},
        {{}, "n", question("a.txt"), 0},
        {{"-n"}, "", "", 0},
    };
    for (const Case& c : cases) {
        // With b.txt gone it raises no question and has to be written anew, which shows in each
        // round that the run went on past a.txt. In the first round there is nothing to remove,
        // and the failure is of no account.
        std::remove(at("b.txt").c_str());
        const ProcessResult r = extract(c.args, c.answers);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.err, c.err) << ::testing::PrintToString(c.args);
        EXPECT_EQ(read_file(at("a.txt/inside")), "inside");
        EXPECT_EQ(read_file(at("b.txt")), "beta");
    }
}

TEST_F(ExtractTest, JunkPathsSendsEveryMemberToItsStoredName) {
    archive.paths = {"d1\\", "d2\\"};
    archive.members = {member("x", "one", 1), member("x", "two", 2)};
    // Without their folders both members are called x, and with -o the later one in the archive
    // replaces the earlier.
    ProcessResult r = extract({"-j", "-o"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tree_of(cwd), std::set<std::string>{"x"});
    EXPECT_EQ(read_file(at("x")), "two");

    // The first member must find no file, so that the one "n" goes to the second member and "one"
    // survives.
    std::remove(at("x").c_str());
    r = extract({"-j"}, "n");  // the second meets the first as an existing file
    EXPECT_EQ(r.err, question("x"));
    EXPECT_EQ(tree_of(cwd), std::set<std::string>{"x"});
    EXPECT_EQ(read_file(at("x")), "one");
}

TEST_F(ExtractTest, StandardOutputTakesTheMembersAndNoFileIsTouched) {
    archive.paths = {"d\\"};
    archive.members = {member("a", "alpha"), member("b", "beta\n", 1), member("README", "Hello\n")};
    // The banner is also a 1-based index, here naming README. That member is shown before the
    // title and is neither extracted nor sent along with the others.
    archive.banner = 3;
    // A file of the same name raises no question under -s, as the exact standard error below
    // confirms.
    write_file(at("a"), "old");

    // The banner, title, count and question go to standard error, so that
    // standard output holds the members' bytes and nothing else.
    ProcessResult r = extract({"-s"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "Hello\n" + prompt());
    EXPECT_EQ(r.out, "alpha" "beta\n");
    EXPECT_EQ(tree_of(cwd), std::set<std::string>{"a"});
    EXPECT_EQ(read_file(at("a")), "old");

    // Widest prefix: "Extracting README: " and "Extracting d\b: " reach two tab stops.
    r = extract({"-s", "-v"});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.err, "Hello\n" + prompt());
    // Tabs are counted from the prefix alone, whatever the member's bytes do to the cursor. The
    // widest prefix has 19 characters, so figures belong at column 24: "Extracting a: " with 14
    // needs two tabs, "Extracting d\b: " with 16 needs one.
    EXPECT_EQ(r.out, "Extracting a: alpha\t\t" + figures(archive.members[0]) +
                         "Extracting d\\b: beta\n\t" + figures(archive.members[1]));
    EXPECT_EQ(tree_of(cwd), std::set<std::string>{"a"});
}

// Where the figures of each progress line begin once tabs are expanded to
// stops every 8 columns, after checking that only tabs separate them from
// "Extracting NAME: ".
std::vector<size_t> figure_columns(const std::string& out, const std::vector<std::string>& names) {
    // The names must come in output order, since each search starts where the last one stopped.
    // Any mismatch returns an empty list, which cannot equal the expected columns.
    std::vector<size_t> columns;
    size_t pos = 0;
    for (const std::string& name : names) {
        const std::string prefix = "Extracting " + name + ": ";
        pos = out.find(prefix, pos);
        if (pos == std::string::npos) return {};
        size_t column = prefix.size();
        pos += prefix.size();
        while (out[pos] == '\t') {
            // A tab moves to the next stop even from a column that is already on one: 14 becomes
            // 16, and 16 becomes 24.
            column = (column / 8 + 1) * 8;
            ++pos;
        }
        // The figures open with a space, so anything else here means that more than tabs lies
        // between.
        if (out[pos] != ' ') return {};
        columns.push_back(column);
    }
    return columns;
}

TEST_F(ExtractTest, ProgressFiguresLineUpEvenBeyondElevenTabs) {
    // The 99 letters and the backslash make the 100 characters of the stored folder.
    const std::string long_path(99, 'p');
    archive.paths = {long_path + "\\"};
    archive.members = {member("a", "alpha"), member("mid-length-name.txt", std::string(5000, 'm')),
                       member("z", "zeta", 1)};
    // "Extracting " + 100 + "z: " reaches 14 whole tab stops, so figures start at column 120.
    ProcessResult r = extract({"-v"});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(figure_columns(r.out, {"a", "mid-length-name.txt", long_path + "\\z"}),
              (std::vector<size_t>{120, 120, 120}));
    // Column 120 is stop 15, and each line needs 15 minus the whole stops in its own prefix: 14
    // characters hold 1, giving 14 tabs; 32 hold 4, giving 11; 114 hold 14, giving 1.
    EXPECT_EQ(r.out, prompt() + "Extracting a: " + std::string(14, '\t') + figures(archive.members[0]) +
                         "Extracting mid-length-name.txt: " + std::string(11, '\t') + figures(archive.members[1]) +
                         "Extracting " + long_path + "\\z: \t" + figures(archive.members[2]));

    // A member that is not selected still widens the column.
    std::remove(at("a").c_str());
    // The mask leaves out the member with the long path. Were it not counted, the widest prefix
    // would be 32 characters and the figures would start at column 40. The -o spares the question
    // for the file left by the first run.
    r = extract({"-v", "-o", "-x", "p*"});
    EXPECT_EQ(figure_columns(r.out, {"a", "mid-length-name.txt"}), (std::vector<size_t>{120, 120}));
}

TEST_F(ExtractTest, CrcFailureEndsTheRunAndKeepsEarlierMembersComplete) {
    archive.members = {member("a", "alpha"), member("b", string_of(random_bytes(20000, 3))), member("c", "gamma")};
    archive.members[1].wrong_crc = true;
    archive.members[1].date = format::pack_date(1999, 1, 1);
    const ProcessResult r = extract({"-v"});
    EXPECT_EQ(r.exit_code, 125);
    EXPECT_EQ(r.err, "Damaged member: b\nCorrupt Archive. Invalid CRC\n");
    // The name is printed before decoding and the figures after the check, so the damaged member's
    // line breaks off and c is not begun.
    EXPECT_EQ(r.out, prompt() + "Extracting a: \t" + figures(archive.members[0]) + "Extracting b: ");
    EXPECT_EQ(read_file(at("a")), "alpha");
    EXPECT_EQ(mtime_of(at("a")), default_member_time());
    // The damaged new file is removed.
    EXPECT_EQ(tree_of(cwd), (std::set<std::string>{"a"}));
}

TEST_F(ExtractTest, CrcFailureOfBannerOrOnStandardOutput) {
    archive.members = {member("a", "alpha"), member("b", "beta"), member("README", "Hello\n")};
    archive.banner = 3;
    archive.members[2].wrong_crc = true;
    ProcessResult r = extract({});
    EXPECT_EQ(r.exit_code, 125);
    // The banner's bytes are already out when its CRC is found wrong, but the run ends before the
    // title and prompt.
    EXPECT_EQ(r.out, "Hello\n");
    EXPECT_EQ(r.err, "Damaged member: README\nCorrupt Archive. Invalid CRC\n");
    EXPECT_TRUE(tree_of(cwd).empty());

    archive.members[2].wrong_crc = false;
    archive.members[1].wrong_crc = true;
    // The members have changed since the first run, so the remembered path is dropped to have the
    // program built again from them.
    sfx_path.clear();
    r = extract({"-s"});
    EXPECT_EQ(r.exit_code, 125);
    // Here the damaged bytes cannot be taken back: "beta" has reached standard output before the
    // failure is reported, unlike a file, which is removed.
    EXPECT_EQ(r.out, "alpha" "beta");
    EXPECT_EQ(r.err, "Hello\n" + prompt() + "Damaged member: b\nCorrupt Archive. Invalid CRC\n");
    EXPECT_TRUE(tree_of(cwd).empty());
}

}  // namespace
