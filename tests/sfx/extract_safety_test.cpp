// Extraction never writes outside the working folder, never overflows on long
// names, and never loses an existing file to a member that fails.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <sstream>

#include "extract_fixture.h"
#include "extraction.h"

namespace fs = std::filesystem;
using namespace zavex;
using namespace zavex::test;

namespace {

// A final newline starts no further line, so empty text gives no lines, while blank lines in
// between do count.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// One line on standard error for each name, in order, each naming it.
void expect_one_line_each(const std::string& err, const std::vector<std::string>& names) {
    // The sizes must agree before the loop, which indexes both lists together.
    const std::vector<std::string> lines = lines_of(err);
    ASSERT_EQ(lines.size(), names.size()) << err;
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_NE(lines[i].find(names[i]), std::string::npos) << lines[i] << " should name " << names[i];
}

TEST_F(ExtractTest, ParentComponentsAreSkippedAndTheRunGoesOn) {
    // The last two paths are harmless alone and make ".." only when joined
    // to the name, or once the drive is dropped.
    archive.paths = {"..\\", "a\\..\\..\\", "a/../../", "..", "ok..\\", ".", "C:.."};
    // Path numbers start at 1. Number 6 joins "." and ".\x10" into "..\x10", and number 7 joins
    // "C:.." and "\x11" into "C:..\x11". Number 4 is refused for the path ".." itself, although
    // the joined "..x4" would be an ordinary name.
    archive.members = {member("x1", "1", 1),      member("x2", "2", 2),     member("x3", "3", 3),
                       member("x4", "4", 4),      member("..\\x5", "5"),    member("../x6", "6"),
                       member("d\\..", "7"),      member("x8", "8", 5),     member("...", "9"),
                       member(".\\x10", "10", 6), member("\\x11", "11", 7), member("last.txt", "12")};
    const ProcessResult r = extract({});
    EXPECT_EQ(r.exit_code, kExitMemberNotWritten);
    EXPECT_EQ(r.out, prompt());
    expect_one_line_each(r.err, {"..\\x1", "a\\..\\..\\x2", "a/../../x3", "..x4", "..\\x5", "../x6", "d\\..",
                                 "..\\x10", "C:..\\x11"});
    // Lists the home folder rather than the working folder, so a file that escaped would show up.
    // "ok.." and "..." are written because dots within a longer component do not mean the parent.
    EXPECT_EQ(tree_of(home.path), (std::set<std::string>{"archive.sfx", "run/", "run/ok../", "run/ok../x8",
                                                         "run/...", "run/last.txt"}));
    EXPECT_EQ(read_file(at("last.txt")), "12");
}

TEST_F(ExtractTest, RootAndDrivePrefixesAreDroppedWithAWarning) {
    archive.paths = {"\\abs\\", "C:\\win\\", "D:", "\\\\srv\\share\\"};
    // A prefix may come from the path, from the name or from both parts joined: "D:" and "x6" give
    // "D:x6", which is written as "x6". "C:\win\" loses its drive and the root after it, and
    // "\\srv\share\" both leading separators.
    archive.members = {member("x1", "1", 1), member("\\x2", "2"),   member("/x3", "3"), member("x4", "4", 2),
                       member("c:x5", "5"),  member("x6", "6", 3), member("x7", "7", 4), member("plain", "8")};
    const ProcessResult r = extract({});
    EXPECT_EQ(r.exit_code, 0);
    // Eight members give seven warnings, as "plain" has nothing to drop. A dropped prefix is no
    // failure, hence the exit code 0.
    expect_one_line_each(r.err, {"\\abs\\x1", "\\x2", "/x3", "C:\\win\\x4", "c:x5", "D:x6", "\\\\srv\\share\\x7"});
    EXPECT_EQ(tree_of(home.path),
              (std::set<std::string>{"archive.sfx", "run/", "run/abs/", "run/abs/x1", "run/x2", "run/x3", "run/win/",
                                     "run/win/x4", "run/x5", "run/x6", "run/srv/", "run/srv/share/",
                                     "run/srv/share/x7", "run/plain"}));
    EXPECT_EQ(read_file(at("srv/share/x7")), "7");
}

TEST_F(ExtractTest, OverlongNamesAreReportedAndSkipped) {
    // Components stay within what a file system takes; only the sums are long.
    const std::string p252 = std::string(100, 'a') + "\\" + std::string(150, 'b') + "\\";
    // 3 * 100 letters and 3 separators make 303, too long before any name is added. The path above
    // has 100 + 1 + 150 + 1 = 252, so "n256" brings it to 256, which still fits, and "n2570" to
    // 257, which does not.
    const std::string p303 = std::string(100, 'c') + "\\" + std::string(100, 'd') + "\\" + std::string(100, 'e') + "\\";
    archive.paths = {p252, p303};
    archive.members = {member("n256", "fits", 1), member("n2570", "too long", 1), member("z", "too long", 2),
                       member(std::string(255, 'f'), "fits alone"), member("last.txt", "last")};
    const ProcessResult r = extract({});
    EXPECT_EQ(r.exit_code, kExitMemberNotWritten);
    expect_one_line_each(r.err, {p252 + "n2570", p303 + "z"});
    EXPECT_EQ(read_file(at(std::string(100, 'a') + "/" + std::string(150, 'b') + "/n256")), "fits");
    EXPECT_EQ(read_file(at(std::string(255, 'f'))), "fits alone");
    EXPECT_EQ(read_file(at("last.txt")), "last");
    // The refusal has to come before any folder is made for the member, or empty folders would be
    // left behind.
    EXPECT_FALSE(file_exists(at(std::string(100, 'c'))));
}

// A member that decodes into a wrong CRC, delivers no CRC, or whose stream
// ends too early.
struct Failure {
    const char* what;
    // Changes the member before the archive is built from it.
    void (*spoil)(SfxMember&);
    int exit_code;
    // Only the beginning of the message is compared; what follows it is left open.
    const char* message_start;
};

const Failure kFailures[] = {
    {"wrong CRC", [](SfxMember& m) { m.wrong_crc = true; }, 125, "Corrupt Archive. Invalid CRC\n"},
    {"stream header rejected", [](SfxMember& m) { m.stream = "not a member stream"; }, 125,
     "Corrupt Archive. Invalid CRC\n"},
    {"stream cut short",
     [](SfxMember& m) {
         // Random bytes hardly compress, so half of the stream lacks a large part of the data and
         // decoding must run out of input.
         const std::string full = compress_member(string_of(random_bytes(60000, 11)));
         m.stream = full.substr(0, full.size() / 2);
     },
     100, "\nCompressed file ends unexpectedly;\n\tperhaps it is corrupted?  *Possible* reason follows.\nMobek: "},
};

TEST_F(ExtractTest, FailedOverwriteKeepsTheExistingFile) {
    for (const Failure& f : kFailures) {
        archive.members = {member("first.txt", "first"), member("victim.txt", string_of(random_bytes(30000, 5)))};
        f.spoil(archive.members[1]);
        // Makes the next extract() build an archive with this failure instead of running the
        // previous one again.
        sfx_path.clear();
        // Both ways to reach an overwrite: -o asks nothing, while without it the question comes
        // first on standard error and is answered "y".
        const struct {
            std::vector<std::string> args;
            std::string answers;
            std::string err_before;
        } ways[] = {{{"-o"}, "", ""}, {{}, "y", ExtractTest::question("victim.txt")}};
        for (const auto& way : ways) {
            const std::string what = std::string(f.what) + " " + ::testing::PrintToString(way.args);
            // Left from the round before, this file would raise a question of its own and use up
            // the answer meant for the victim. In the first round there is nothing to remove,
            // which does no harm.
            std::remove(at("first.txt").c_str());
            // Mode and time differ from what a newly extracted file gets, so the checks below
            // notice a file that was replaced, even one with the same contents.
            write_file(at("victim.txt"), "precious", 0640);
            set_mtime(at("victim.txt"), 1000000000);
            const ProcessResult r = extract(way.args, way.answers);
            EXPECT_EQ(r.exit_code, f.exit_code) << what;
            const std::string named = "Damaged member: victim.txt\n";
            // Compares as many characters as the expected text has. If the output is shorter,
            // substr returns what there is and the comparison fails normally.
            EXPECT_EQ(r.err.substr(0, way.err_before.size() + named.size() + std::strlen(f.message_start)),
                      way.err_before + named + f.message_start)
                << what;
            EXPECT_EQ(read_file(at("victim.txt")), "precious") << what;
            EXPECT_EQ(mode_of(at("victim.txt")), 0640u) << what;
            EXPECT_EQ(mtime_of(at("victim.txt")), 1000000000) << what;
            EXPECT_EQ(read_file(at("first.txt")), "first") << what;
            // An exact listing, so a temporary file left by the failed member would be noticed
            // too.
            EXPECT_EQ(tree_of(cwd), (std::set<std::string>{"first.txt", "victim.txt"})) << what;
        }

        // Without a file before it, nothing damaged is left under the name.
        std::remove(at("victim.txt").c_str());
        // Both files go, so no question is asked in a run that has no answers to give.
        std::remove(at("first.txt").c_str());
        const ProcessResult r = extract({});
        EXPECT_EQ(r.exit_code, f.exit_code) << f.what;
        // 27 is the length of the expected line: 16 for "Damaged member: ", 10 for the name and 1
        // for the newline.
        EXPECT_EQ(r.err.substr(0, 27), "Damaged member: victim.txt\n") << f.what;
        EXPECT_EQ(tree_of(cwd), std::set<std::string>{"first.txt"}) << f.what;
    }
}

TEST_F(ExtractTest, SuccessfulOverwriteReplacesContentsAndKeepsPermissions) {
    // The longest name a folder takes can be replaced too.
    for (const std::string& name : {std::string("a.txt"), std::string(255, 'L')}) {
        archive.members = {member(name, string_of(random_bytes(10000, 9)))};
        sfx_path.clear();
        // 0640 is not what a new file would get under the fixture's mask of 022, so finding it
        // afterwards shows that the old permissions were carried over.
        write_file(at(name), "old", 0640);
        const ProcessResult r = extract({"-o"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err, "");
        // Compared inside EXPECT_TRUE so that a failure does not print 10000 random bytes twice.
        EXPECT_TRUE(read_file(at(name)) == archive.members[0].data) << "contents not replaced";
        EXPECT_EQ(mode_of(at(name)), 0640u);
        // Unlike the permissions, the time comes from the member and not from the replaced file.
        EXPECT_EQ(mtime_of(at(name)), default_member_time());
        EXPECT_EQ(tree_of(cwd), std::set<std::string>{name});
        // The next round expects its own name to be the only entry in the folder.
        std::remove(at(name).c_str());
    }
}

TEST_F(ExtractTest, ExistingPipeIsNotWrittenTo) {
    archive.members = {member("pipe", "data"), member("b.txt", "beta")};
    // Nothing reads from this pipe, so a plain blocking open for writing would hang the run
    // instead of failing.
    ASSERT_EQ(mkfifo(at("pipe").c_str(), 0644), 0);
    const ProcessResult r = extract({"-o"});
    EXPECT_EQ(r.exit_code, kExitMemberNotWritten);
    EXPECT_EQ(r.err, "Could not open file: pipe\nFor output, skipping.\n");
    // Shows that the run went on to the next member after skipping the pipe.
    EXPECT_EQ(read_file(at("b.txt")), "beta");
}

// Links the user left in the folder lead nowhere outside it: neither a
// dangling one nor one to a file is followed or replaced; both members are
// reported like a folder that cannot be made.
TEST_F(ExtractTest, LinksInTheFolderAreNotWrittenThrough) {
    archive.members = {member("dangling", "data"), member("linked", "data"), member("b.txt", "beta")};
    ASSERT_EQ(symlink(home.file("created-outside").c_str(), at("dangling").c_str()), 0);
    write_file(home.file("target"), "target");
    ASSERT_EQ(symlink(home.file("target").c_str(), at("linked").c_str()), 0);
    // Even -o, which allows overwriting without a question, does not extend to links.
    const ProcessResult r = extract({"-o"});
    EXPECT_EQ(r.exit_code, kExitMemberNotWritten);
    EXPECT_EQ(r.err,
              "Could not Create Path: dangling\nSkipping: dangling\nCould not Create Path: linked\nSkipping: linked\n");
    // Creating a file through the dangling link would have made this one, outside the working
    // folder but still within the test's home.
    EXPECT_FALSE(file_exists(home.file("created-outside")));
    EXPECT_EQ(read_file(home.file("target")), "target");
    // The link must survive as a link: replacing it with a regular file would leave the target
    // untouched and pass the check above.
    EXPECT_EQ(fs::read_symlink(at("linked")), home.file("target"));
    EXPECT_EQ(read_file(at("b.txt")), "beta");
}

}  // namespace
