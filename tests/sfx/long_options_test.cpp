// The archive program's long options, run as a process: --target, --yes,
// --quiet, --check, --help, --version, and what is not one of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "extract_fixture.h"
#include "extraction.h"

namespace zavex::test {
namespace {

class LongOptionRuns : public ExtractTest {
protected:
    LongOptionRuns() {
        archive.paths = {"lib\\"};
        archive.members = {member("README", "Read me first\n"), member("a.txt", "alpha\n"),
                           member("libx.so", string_of(random_bytes(20000, 3)), 1)};
        archive.banner = 1;
    }
    // Runs the archive in the working folder with `stdin_data` as its answers.
    ProcessResult run(const std::vector<std::string>& args, const std::string& stdin_data = "") {
        return run_sfx(sfx(), args, cwd, stdin_data);
    }
    const std::set<std::string> extracted{"a.txt", "lib/", "lib/libx.so"};
};

size_t lines_in(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

TEST_F(LongOptionRuns, AnUnknownNameOrAMissingValueIsOneLineAndCode2BeforeTheBanner) {
    struct Case {
        std::vector<std::string> args;
        std::string named;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-o", "a.txt", "--targte", "x"}, "unknown option --targte"},
        {{"--yes=1"}, "option --yes takes no value"},
        {{"--target"}, "option --target needs a value"},
        {{"--target="}, "option --target needs a folder"},
        {{"--arg"}, "option --arg needs a value"},
        {{"--help=me"}, "option --help takes no value"},
        // Known only once the archive is read, and still before the banner.
        {{"--arg", "x"}, "option --arg given, but the archive stores no command to run"},
        {{"-l", "--arg=x"}, "option --arg given, but the archive stores no command to run"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const ProcessResult r = run(c.args, "y");
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(lines_in(r.err), 1u) << r.err;
        EXPECT_EQ(r.err.rfind(sfx() + ": " + c.named + " (", 0), 0u) << r.err;
        EXPECT_TRUE(tree_of(cwd).empty());
    }
}

TEST_F(LongOptionRuns, WhatIsNoLongOptionKeepsItsMeaning) {
    // "---" is an illegal letter and a mask, as always; after a lone "--" a "--name"
    // is a mask like any other argument.
    ProcessResult r = run({"-l", "---"});
    EXPECT_EQ(r.exit_code, kExitNoMemberMatches);
    EXPECT_EQ(r.err, sfx() + ": Illegal Option -- -\nNo member matches: ---\n");
    r = run({"-l", "--", "--yes"});
    EXPECT_EQ(r.exit_code, kExitNoMemberMatches);
    EXPECT_EQ(r.err, "No member matches: --yes\n");
    // Options and masks around a long option keep their places.
    r = run({"-o", "--yes", "*.txt", "-x", "--quiet", "lib*"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(tree_of(cwd), std::set<std::string>{"a.txt"});
}

TEST_F(LongOptionRuns, HelpEndsWith0AfterTheLettersTextAndVersionNamesIt) {
    const ProcessResult letters = run({"-h"});
    EXPECT_EQ(letters.exit_code, 2);
    EXPECT_EQ(letters.out.find("--target"), std::string::npos);
    const ProcessResult help = run({"-o", "--help", "--bogus"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_EQ(help.out.substr(0, letters.out.size()), letters.out);
    for (const char* name : {"--target DIR", "--yes", "--quiet", "--check", "--noexec", "--arg VALUE", "--version"})
        EXPECT_NE(help.out.find(name, letters.out.size()), std::string::npos) << name;
    const ProcessResult version = run({"--version"});
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.out.rfind("zavex-sfx ", 0), 0u);
    EXPECT_EQ(lines_in(version.out), 1u);
    EXPECT_TRUE(tree_of(cwd).empty());
}

TEST_F(LongOptionRuns, YesAsksNothingFirstButExistingFilesAreStillAskedAbout) {
    write_file(at("a.txt"), "old");
    // The one answer goes to the question about a.txt.
    ProcessResult r = run({"--yes"}, "n");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "Read me first\nZavex Archive Extractor.\n2 Files to De-archive\n'" + sfx() + " -h' for help\n");
    EXPECT_EQ(r.err, question("a.txt"));
    EXPECT_EQ(read_file(at("a.txt")), "old");
    EXPECT_EQ(tree_of(cwd), extracted);

    // With -o nothing is read at all.
    r = run({"--yes", "-o"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(at("a.txt")), "alpha\n");
}

TEST_F(LongOptionRuns, QuietShowsNoBannerTitleOrCountButStillItsFailures) {
    ProcessResult r = run({"--quiet", "--yes"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(tree_of(cwd), extracted);

    // The question stays unless --yes; -v's lines are quiet too.
    std::filesystem::remove_all(cwd);
    make_directory(cwd);
    r = run({"--quiet", "-v"}, "y");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "De-archive Files? (y/n) \n");
    EXPECT_EQ(tree_of(cwd), extracted);

    // Failures are reported as ever: a file in a folder's way, a mask that
    // matched nothing, a damaged member.
    std::filesystem::remove_all(cwd);
    make_directory(cwd);
    write_file(at("lib"), "in the way");
    r = run({"--quiet", "--yes", "*", "nothing*"});
    EXPECT_EQ(r.exit_code, kExitMemberNotWritten);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Could not open file: lib\\libx.so\nFor output, skipping.\nNo member matches: nothing*\n");
    archive.members[1].wrong_crc = true;
    sfx_path.clear();
    r = run({"--quiet", "--yes", "-o"});
    EXPECT_EQ(r.exit_code, 125);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "Damaged member: a.txt\nCorrupt Archive. Invalid CRC\n");
    EXPECT_EQ(tree_of(cwd), (std::set<std::string>{"a.txt", "lib"}));
    EXPECT_EQ(read_file(at("a.txt")), "alpha\n");
}

TEST_F(LongOptionRuns, CheckWritesNothingAndNamesEachDamagedMember) {
    ProcessResult r = run({"--check"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "3 members checked, 0 damaged\n");
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(tree_of(cwd).empty());

    // Every damaged member is named, whatever its damage; the run ends as
    // an extraction would have, with the first one's code.
    archive.members[1].wrong_crc = true;
    archive.members[2].stream = compress_member(archive.members[2].data).substr(0, 100);
    sfx_path.clear();
    r = run({"--check"});
    EXPECT_EQ(r.exit_code, 125);
    EXPECT_EQ(r.out, "3 members checked, 2 damaged\n");
    EXPECT_EQ(r.err.rfind("Damaged member: a.txt\nCorrupt Archive. Invalid CRC\nDamaged member: lib\\libx.so\n", 0),
              0u)
        << r.err;
    EXPECT_TRUE(tree_of(cwd).empty());
    const ProcessResult extraction = run({"--yes"});
    EXPECT_EQ(extraction.exit_code, 125);
    std::filesystem::remove_all(cwd);
    make_directory(cwd);

    // Masks choose what is checked; --quiet leaves the closing line out.
    r = run({"--check", "--quiet", "lib*", "none"});
    EXPECT_EQ(r.exit_code, kStreamEOF);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("Damaged member: lib\\libx.so\n", 0), 0u) << r.err;
    EXPECT_NE(r.err.find("No member matches: none\n"), std::string::npos) << r.err;
    r = run({"--check", "README"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "1 member checked, 0 damaged\n");
    EXPECT_TRUE(tree_of(cwd).empty());
}

TEST_F(LongOptionRuns, TargetIsMadeWhenMissingAndMembersGoBeneathIt) {
    ProcessResult r = run({"--yes", "--target", "opt/app"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(tree_of(cwd), (std::set<std::string>{"opt/", "opt/app/", "opt/app/a.txt", "opt/app/lib/",
                                                   "opt/app/lib/libx.so"}));
    EXPECT_EQ(read_file(at("opt/app/a.txt")), "alpha\n");

    // An existing folder is extracted into as it is, under the usual policy.
    write_file(at("opt/app/a.txt"), "mine");
    write_file(at("opt/app/keep"), "kept");
    r = run({"--yes", "--target=" + at("opt/app"), "-n"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(read_file(at("opt/app/a.txt")), "mine");
    EXPECT_EQ(read_file(at("opt/app/keep")), "kept");

    // Listing, checking and standard output make no folder.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-l"}, {"--check"}, {"-s", "--yes"}}) {
        SCOPED_TRACE(args[0]);
        r = run({"--target", "new", args[0], args.size() > 1 ? args[1] : "-c"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_FALSE(std::filesystem::exists(at("new")));
    }

    // A target that cannot be made writes nothing.
    write_file(at("file"), "a file");
    r = run({"--yes", "--target", "file/app"});
    EXPECT_EQ(r.exit_code, kExitMemberNotWritten);
    EXPECT_EQ(r.err, "file/app: cannot create the folder: Not a directory\n");
    EXPECT_EQ(read_file(at("file")), "a file");
}

TEST_F(LongOptionRuns, StandardOutputHoldsExactlyTheMembersBytes) {
    const std::string binary = string_of(random_bytes(70000, 9));
    archive.members.push_back(member("z.bin", binary));
    const ProcessResult r = run({"-s"}, "y");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "alpha\n" + archive.members[2].data + binary);
    EXPECT_EQ(r.err, "Read me first\n" + prompt());
    EXPECT_TRUE(tree_of(cwd).empty());
    // --quiet --yes: standard error stays empty too.
    const ProcessResult quiet = run({"-s", "--quiet", "--yes"});
    EXPECT_EQ(quiet.out, r.out);
    EXPECT_EQ(quiet.err, "");
}

}  // namespace
}  // namespace zavex::test
