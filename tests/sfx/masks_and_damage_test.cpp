// Include masks that match nothing, and damaged members, through the
// archive program and zavex: what each says, what it leaves on the disk
// and how it ends.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "extract_fixture.h"
#include "extraction.h"

namespace zavex::test {
namespace {

class UnmatchedMasks : public ExtractTest {
protected:
    UnmatchedMasks() {
        archive.paths = {"src\\"};
        archive.members = {member("main.c", "int main;\n", 1), member("notes.txt", "notes\n")};
    }
};

// After everything else the run prints, every include mask that matched no
// member is named in command-line order; the run ends with 11 unless a real
// failure has a code of its own.
TEST_F(UnmatchedMasks, ArchiveProgramNamesThemAndEndsWith11) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string err;
        int exit_code;
        std::set<std::string> tree;
    } cases[] = {
        {"listing", {"-l", "*.zip"}, "No member matches: *.zip\n", kExitNoMemberMatches, {}},
        {"extraction, in order",
         {"nope", "notes.txt", "*.zip"},
         "No member matches: nope\nNo member matches: *.zip\n",
         kExitNoMemberMatches,
         {"notes.txt"}},
        {"standard output", {"-s", "*.zip", "src/*"}, "No member matches: *.zip\n", kExitNoMemberMatches, {}},
        // The parser reports the letter and takes the arguments as masks.
        {"illegal option",
         {"-d", "target"},
         sfx() + ": Illegal Option -- d\nNo member matches: -d\nNo member matches: target\n",
         kExitNoMemberMatches,
         {}},
        // A mask that matched a member counts, even if an exclude mask or an
        // earlier mask decided it; exclude masks are never named.
        {"excluded after matching", {"*.c", "*main*", "-x", "src*", "*.zip"}, "", 0, {}},
        {"every mask matched", {"*.txt", "src/*"}, "", 0, {"notes.txt", "src/", "src/main.c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(cwd);
        make_directory(cwd);
        const ProcessResult r = extract(c.args);
        EXPECT_EQ(r.exit_code, c.exit_code);
        // With -s the title and prompt stand on standard error first.
        EXPECT_EQ(r.err, (c.args[0] == "-s" ? prompt() : "") + c.err);
        EXPECT_EQ(tree_of(cwd), c.tree);
    }

    // The listing and the standard output are complete before the names.
    ProcessResult r = extract({"-l", "*.zip", "notes.txt"});
    EXPECT_NE(r.out.find("notes.txt\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 Files\n"), std::string::npos) << r.out;
    r = extract({"-s", "notes.txt", "x*"});
    EXPECT_EQ(r.out, "notes\n");
    EXPECT_EQ(r.err, prompt() + "No member matches: x*\n");
}

TEST_F(UnmatchedMasks, RealFailuresKeepTheirCodes) {
    ASSERT_EQ(mkfifo(at("notes.txt").c_str(), 0644), 0);
    const ProcessResult r = extract({"-o", "notes.txt", "*.zip"});
    EXPECT_EQ(r.exit_code, kExitMemberNotWritten);
    EXPECT_EQ(r.err, "Could not open file: notes.txt\nFor output, skipping.\nNo member matches: *.zip\n");
}

TEST_F(UnmatchedMasks, ZavexListAndExtractEndWith1) {
    const std::string zavex = built_program("zavex");
    struct Case {
        std::vector<std::string> args;
        std::string err_tail;
        int exit_code;
    } cases[] = {
        {{"list", sfx(), "*.zip", "*.txt"}, "No member matches: *.zip\n", 1},
        {{"list", sfx(), "*.txt", "-x", "*.zip"}, "", 0},
        {{"extract", "-q", sfx(), "-d", cwd, "nope", "src/*"}, "No member matches: nope\n", 1},
        {{"extract", "-q", "-p", sfx(), "*.zip"}, "No member matches: *.zip\n", 1},
        {{"extract", "-q", sfx(), "-d", cwd, "*", "-x", "nope"}, "", 0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{zavex};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const ProcessResult r = run_process(argv);
        SCOPED_TRACE(::testing::PrintToString(c.args));
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.err, c.err_tail);
    }
    // zavex list selects by its masks too.
    const ProcessResult listed = run_process({zavex, "list", sfx(), "src/*"});
    EXPECT_NE(listed.out.find("src/main.c\n"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find("notes.txt"), std::string::npos) << listed.out;
}

// How a member can be damaged.
struct Damage {
    const char* what;
    void (*spoil)(SfxMember&);
    std::string message;  // the archive program's, after the member's name
    int exit_code;
};

const Damage kDamages[] = {
    {"wrong CRC", [](SfxMember& m) { m.wrong_crc = true; }, "Corrupt Archive. Invalid CRC\n", 125},
    {"stream header rejected", [](SfxMember& m) { m.stream = "not a member stream"; },
     "Corrupt Archive. Invalid CRC\n", 125},
    {"stream cut short",
     [](SfxMember& m) { m.stream = m.stream.substr(0, m.stream.size() / 2); },
     "\nCompressed file ends unexpectedly;\n\tperhaps it is corrupted?  *Possible* reason follows.\nMobek: ", 100},
};

class DamagedMember : public ExtractTest {
protected:
    // bin\tool is damaged; a member before it and one after it are sound.
    void make_archive(const Damage& d) {
        archive = {};
        archive.paths = {"bin\\"};
        SfxMember tool = member("tool", string_of(random_bytes(40000, 31)), 1);
        tool.stream = compress_member(tool.data);
        d.spoil(tool);
        archive.members = {member("first.txt", "first\n"), tool, member("last.txt", "last\n")};
        sfx_path.clear();
    }
};

// The archive program names the member just before its message, in every
// mode that decodes, and ends with that damage's exit code; a new file is removed, a file
// being replaced stays.
TEST_F(DamagedMember, ArchiveProgramNamesItAndLeavesNoDamagedFile) {
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        make_archive(d);
        const std::string named = "Damaged member: bin\\tool\n" + d.message;

        std::filesystem::remove_all(cwd);
        make_directory(cwd);
        ProcessResult r = extract({});
        EXPECT_EQ(r.exit_code, d.exit_code);
        EXPECT_EQ(r.err.substr(0, named.size()), named);
        EXPECT_EQ(tree_of(cwd), (std::set<std::string>{"first.txt", "bin/"}));

        write_file(at("bin/tool"), "old tool", 0750);
        set_mtime(at("bin/tool"), 1000000000);
        r = extract({"-o"});
        EXPECT_EQ(r.exit_code, d.exit_code);
        EXPECT_EQ(r.err.substr(0, named.size()), named);
        EXPECT_EQ(read_file(at("bin/tool")), "old tool");
        EXPECT_EQ(mode_of(at("bin/tool")), 0750u);
        EXPECT_EQ(mtime_of(at("bin/tool")), 1000000000);
        EXPECT_EQ(tree_of(cwd), (std::set<std::string>{"first.txt", "bin/", "bin/tool"}));

        r = extract({"-s"});
        EXPECT_EQ(r.exit_code, d.exit_code);
        EXPECT_EQ(r.err.substr(0, prompt().size() + named.size()), prompt() + named);
        EXPECT_EQ(r.out.substr(0, 6), "first\n");
    }
}

// zavex extract removes the damaged new file, names the member, goes on with
// the next and counts it as failed.
TEST_F(DamagedMember, ZavexRemovesItAndGoesOn) {
    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.what);
        make_archive(d);
        std::filesystem::remove_all(cwd);
        make_directory(cwd);
        const ProcessResult r = run_process({built_program("zavex"), "extract", sfx(), "-d", cwd});
        EXPECT_EQ(r.exit_code, 1);
        EXPECT_NE(r.err.find("zavex: bin/tool: damaged (member 2 of "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("2 members extracted, 0 kept, 0 skipped, 1 failed\n"), std::string::npos) << r.err;
        EXPECT_EQ(tree_of(cwd), (std::set<std::string>{"first.txt", "bin/", "last.txt"}));
    }
}

}  // namespace
}  // namespace zavex::test
