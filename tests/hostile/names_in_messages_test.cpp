// Every message that carries a name, through the archive program and
// zavex as processes, with a name that holds ESC, CR, LF and DEL: each
// message shows the name with those bytes as "\xHH", and neither program
// sends one of them to the terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "hostile_support.h"

namespace fs = std::filesystem;
using namespace zavex;
using namespace zavex::test;

namespace {

// Uses each escaped kind inside ordinary letters: an ESC sequence that clears the line, then CR,
// LF and DEL. kShown must be changed together with it, byte for byte, with upper-case hex digits.
const std::string kName = "e\x1b[2K\rv\nl\x7f.txt";
const std::string kShown = "e\\x1B[2K\\x0Dv\\x0Al\\x7F.txt";

// What stands in the way before a run, in the folder it extracts into.
enum class Before { Nothing, FileAtName, FolderAtName };

// One row of the table. It can drive the archive program, zavex or both; an empty sfx_says or
// zavex_says leaves that program's half out.
struct Case {
    const char* kind;
    std::vector<SfxMember> members;
    std::vector<std::string> paths;
    Before before;
    // The archive program's arguments and answers, and a text its output
    // must hold ("" when the message is zavex's alone); "@" in a text
    // stands for the shown name.
    std::vector<std::string> sfx_args;
    // One letter for each question, in order: "yn" agrees to the extraction and then declines the
    // overwrite.
    std::string answers;
    std::string sfx_says;
    // zavex's arguments ("ARCHIVE" and "DIR" stand for the archive and
    // the folder) and a text its output must hold ("" when none).
    std::vector<std::string> zavex_args;
    std::string zavex_says;
};

// Works on its own copy, so the shared kMember stays intact for the other rows.
SfxMember damaged(SfxMember m) {
    m.wrong_crc = true;
    return m;
}

// Each search starts again at the front of the text, so the loop ends only because kShown itself
// holds no "@".
std::string with_name(std::string text) {
    for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, kShown);
    return text;
}

// Emptying the folder first keeps a row independent of earlier runs. A file at the name raises the
// overwrite question, or blocks a folder that is needed there; a folder at the name keeps the
// output file from being opened.
void prepare(const std::string& dir, Before before) {
    fs::remove_all(dir);
    fs::create_directories(dir);
    if (before == Before::FileAtName) write_file(dir + "/" + kName, "old");
    if (before == Before::FolderAtName) fs::create_directory(dir + "/" + kName);
}

// No byte of the escaped kinds reaches either stream.
testing::AssertionResult nothing_sent(const ProcessResult& r) {
    // LF is not searched for because every message ends its lines with it. An unescaped LF in the
    // name shows up instead as a missing "\x0A" in the expected text.
    for (const char c : {'\x1b', '\r', '\x7f'})
        if ((r.out + r.err).find(c) != std::string::npos)
            return testing::AssertionFailure() << "a control byte was sent:\n" << r.out << r.err;
    return testing::AssertionSuccess();
}

// GoogleTest finds this by argument lookup and prints the row's kind in place of the struct's
// contents.
void PrintTo(const Case& c, std::ostream* os) { *os << c.kind; }

class NamesInMessages : public testing::TestWithParam<Case> {
protected:
    // Must stay above sfx: members are built in order of declaration, and sfx needs the folder's
    // path.
    TempDir home;
    SfxFile sfx{home.path};

    ProcessResult zavex(std::vector<std::string> args, const std::string& archive, const std::string& dir) const {
        // "ARCHIVE" has to be the whole argument, while "DIR" is a prefix whose rest is kept, so
        // "DIR/x" becomes `dir` followed by "/x". Other arguments, such as kName used as a mask,
        // pass unchanged.
        for (std::string& a : args) a = a == "ARCHIVE" ? archive : a.rfind("DIR", 0) == 0 ? dir + a.substr(3) : a;
        args.insert(args.begin(), built_program("zavex"));
        return run_process(args);
    }
};

// Both halves use the same trailer bytes: appended to the extractor for the first, written as an
// archive file of their own for the second.
TEST_P(NamesInMessages, ShowTheNameEscaped) {
    const Case& c = GetParam();
    SfxArchive a;
    a.members = c.members;
    a.paths = c.paths;
    const std::string trailer = build_trailer_bytes(a);
    if (!c.sfx_says.empty()) {
        sfx.set_trailer(trailer);
        prepare(sfx.run_dir(), c.before);
        const ProcessResult r = sfx.run(c.sfx_args, c.answers);
        // The two streams are joined, so a row need not say which of them carries its message.
        EXPECT_NE((r.out + r.err).find(with_name(c.sfx_says)), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(nothing_sent(r));
    }
    if (!c.zavex_says.empty()) {
        const std::string archive = home.file("copy.zvx");
        write_file(archive, trailer);
        const std::string dir = home.file("target");
        // The second half gets its own folder in the same starting state, so nothing the archive
        // program extracted can affect zavex's messages.
        prepare(dir, c.before);
        const ProcessResult r = zavex(c.zavex_args, archive, dir);
        EXPECT_NE((r.out + r.err).find(with_name(c.zavex_says)), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(nothing_sent(r));
    }
}

// Built from kName during start-up, so it must stay below it in this file.
const SfxMember kMember = make_member(kName, "data\n");

// The same name is expected in each program's own spelling: in FolderNotMade a file stands where
// the first folder is needed, and the archive program reports "@\sub\" where zavex reports
// "@/sub/". The function at the end turns `kind` into part of the test's name, so each kind must
// be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, NamesInMessages,
    testing::Values(
        Case{"Listing", {kMember}, {}, Before::Nothing, {"-l"}, "", " @\n", {"list", "ARCHIVE"}, " @\n"},
        Case{"Progress", {kMember}, {}, Before::Nothing, {"-v"}, "y", "Extracting @: ",
             {"extract", "-v", "ARCHIVE", "-d", "DIR"}, "Extracting @: "},
        Case{"TestedSound", {kMember}, {}, Before::Nothing, {}, "", "", {"test", "-v", "ARCHIVE"}, "@: OK\n"},
        Case{"DamagedMember", {damaged(kMember)}, {}, Before::Nothing, {}, "y", "Damaged member: @\n",
             {"extract", "ARCHIVE", "-d", "DIR"}, "zavex: @: damaged (member 1 of "},
        Case{"DamagedMemberTested", {damaged(kMember)}, {}, Before::Nothing, {"-s"}, "y", "Damaged member: @\n",
             {"test", "ARCHIVE"}, "zavex: @: damaged: CRC mismatch\n"},
        Case{"OverwriteQuestion", {kMember}, {}, Before::FileAtName, {}, "yn", "File: @\nAlready Exists. Overwrite?",
             {"extract", "ARCHIVE", "-d", "DIR"}, "@: exists, kept (overwrite with -o)\n"},
        Case{"NothingToFreshen", {kMember}, {}, Before::Nothing, {"-f"}, "y", "File: @\nDoes Not exist, Cannot Freshen.\n",
             {"extract", "-f", "ARCHIVE", "-d", "DIR"}, "File: @\nDoes Not exist, Cannot Freshen.\n"},
        Case{"FolderNotMade", {make_member("m", "x", 1)}, {kName + "\\sub\\"}, Before::FileAtName, {}, "y",
             "Could not Create Path: @\\sub\\\nSkipping: @\\sub\\m\n", {"extract", "ARCHIVE", "-d", "DIR"},
             "zavex: @/sub/: cannot create the folder: "},
        Case{"FileNotOpened", {kMember}, {}, Before::FolderAtName, {"-o"}, "y",
             "Could not open file: @\nFor output, skipping.\n", {"extract", "-o", "ARCHIVE", "-d", "DIR"},
             "zavex: @: cannot create the file: "},
        Case{"LeavesTheFolder", {make_member("..\\" + kName, "x")}, {}, Before::Nothing, {}, "y",
             "..\\@: name with \"..\" would leave the current directory", {"extract", "ARCHIVE", "-d", "DIR"},
             "../@: name with \"..\" would leave the current directory"},
        Case{"RootRemoved", {make_member("\\" + kName, "x")}, {}, Before::Nothing, {}, "y",
             "\\@: leading \"\\\", \"/\" or drive removed\n", {"extract", "ARCHIVE", "-d", "DIR"},
             "/@: leading \"\\\", \"/\" or drive removed\n"},
        // A folder path that no member uses: an empty folder.
        Case{"FolderRootRemoved", {make_member("m", "x")}, {"\\" + kName + "\\"}, Before::Nothing, {}, "y",
             "\\@\\: leading \"\\\", \"/\" or drive removed\n", {"extract", "ARCHIVE", "-d", "DIR"},
             "/@/: leading \"\\\", \"/\" or drive removed\n"},
        Case{"UnmatchedMask", {make_member("m", "x")}, {}, Before::Nothing, {"-l", kName}, "",
             "No member matches: @\n", {"list", "ARCHIVE", kName}, "No member matches: @\n"},
        Case{"ArchiveNotFound", {kMember}, {}, Before::Nothing, {}, "", "", {"list", kName},
             "zavex: @: No such file or directory\n"},
        Case{"PublicKeyNotFound", {kMember}, {}, Before::Nothing, {}, "", "", {"verify", "-p", kName, "ARCHIVE"},
             "zavex: @: cannot read the public key: No such file or directory\n"},
        Case{"IllegalOptionLetter", {kMember}, {}, Before::Nothing, {"-l", "-\x1b"}, "", ": Illegal Option -- \\x1B\n",
             {}, ""},
        Case{"TargetNotMade", {kMember}, {}, Before::FileAtName, {}, "", "",
             {"extract", "ARCHIVE", "-d", "DIR/" + kName + "/x"}, "@/x: cannot create the folder: "}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.kind); });

// The program's own name, as it was started, in its help text, its count
// line and its option errors.
TEST_F(NamesInMessages, TheProgramsNameIsShownEscaped) {
    // This test shares the fixture but has no table row, so GetParam must not be called in it.
    SfxArchive a;
    a.members = {kMember};
    sfx.set_trailer(build_trailer_bytes(a));
    const std::string program = home.file(kName);
    std::filesystem::copy_file(sfx.path(), program);
    // The owner needs the execute permission on the copy for run_process to start it.
    std::filesystem::permissions(program, std::filesystem::perms::owner_all);
    const std::string shown = home.path + "/" + kShown;
    // "-h" asks for the help text, "-q" is not an accepted option, and no arguments at all lead to
    // the count line and its question, which the "n" below declines.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"-h"}, {"-q"}, {}}) {
        std::vector<std::string> argv{program};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions options;
        options.cwd = sfx.run_dir();
        options.stdin_data = "n";
        const ProcessResult r = run_process(argv, options);
        EXPECT_NE((r.out + r.err).find(shown), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(nothing_sent(r));
    }
}

}  // namespace
