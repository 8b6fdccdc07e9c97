// zavex create --run: the command stored in the extension area, split into
// words by create, and run by the archive program once, in the destination,
// only after an extraction to files that wrote every selected member.
#include <filesystem>

#include "archiver_fixture.h"
#include "command_words.h"
#include "process.h"

namespace zavex::test {
namespace {

TEST(CommandWords, SplitLikeAShellWithoutExpanding) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
        const char* why;  // "" when it splits
    } const cases[] = {
        {"./setup.sh", {"./setup.sh"}, ""},
        {"  ./a  b\tc ", {"./a", "b", "c"}, ""},
        {"./a 'two words' \"and $HOME\" back\\ slash", {"./a", "two words", "and $HOME", "back slash"}, ""},
        {"./a 'it'\\''s' \"q\\\"uote\" \"\\\\\" \"\\n\"", {"./a", "it's", "q\"uote", "\\", "\\n"}, ""},
        {"./a *.txt ~ $(rm -rf /) ;", {"./a", "*.txt", "~", "$(rm", "-rf", "/)", ";"}, ""},
        {"x''y \"\"z", {"xy", "z"}, ""},
        {"", {}, "no program"},
        {"   ", {}, "no program"},
        {"./a ''", {}, "an empty word ('' or \"\")"},
        {"\"\" b", {}, "an empty word ('' or \"\")"},
        {"./a 'open", {}, "an unclosed '"},
        {"./a \"open\\\"", {}, "an unclosed \""},
        {"./a b\\", {}, "a backslash at the end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<std::string> words;
        std::string why;
        EXPECT_EQ(split_command_words(c.text, &words, &why), *c.why == '\0');
        EXPECT_EQ(why, c.why);
        if (*c.why == '\0') {
            EXPECT_EQ(words, c.words);
        }
    }
}

// The command appends where it ran, its arguments and the time it ran to
// LOG, then exits with STATUS (or ends itself with a signal when KILL is set).
const char kSetup[] =
    "#!/bin/sh\n"
    "printf '%s|%s\\n' \"$(pwd)\" \"$*\" >> \"$LOG\"\n"
    "[ -n \"$KILL\" ] && kill -\"$KILL\" $$\n"
    "exit \"${STATUS:-0}\"\n";

class RunCommandTest : public ArchiverTest {
protected:
    void SetUp() override {
        put("rel/setup.sh", kSetup, 0755);
        put("rel/data/a.txt", "alpha\n");
        make_dirs(at("dest"));
    }

    void create(const std::string& command, const std::string& output = "app.sfx") {
        ProcessResult r = zavex({"create", "-q", "-C", at("rel"), at(output), "setup.sh", "data", "--run", command});
        ASSERT_EQ(r.exit_code, 0) << r.err;
    }

    ProcessResult program(const std::vector<std::string>& args, const std::vector<std::string>& env = {},
                          const std::string& answer = "y", const std::string& archive = "app.sfx") {
        std::vector<std::string> argv = {at(archive)};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions o;
        o.cwd = at("dest");
        o.stdin_data = answer;
        o.env = {kZone, "LOG=" + at("log")};
        o.env.insert(o.env.end(), env.begin(), env.end());
        return run_process(argv, o);
    }

    std::string log() { return file_exists(at("log")) ? read_file(at("log")) : ""; }
};

TEST_F(RunCommandTest, RunsOnceInTheDestinationWithItsArgumentsAndStatus) {
    create("./setup.sh 'first arg' --flag");
    const ProcessResult r = program({"--arg", "extra one", "--arg", "2"}, {"STATUS=7"});
    EXPECT_EQ(r.exit_code, 7) << r.err;
    EXPECT_NE(r.out.find(" -h' for help\nThen runs: ./setup.sh 'first arg' --flag 'extra one' 2\n"
                         "De-archive Files? (y/n) "),
              std::string::npos)
        << r.out;
    EXPECT_EQ(log(), at("dest") + "|first arg --flag extra one 2\n");
    EXPECT_EQ(read_file(at("dest/data/a.txt")), "alpha\n");

    // --target: in that folder; a command killed by a signal: 128 + the signal.
    std::filesystem::remove(at("log"));
    const ProcessResult killed = program({"--yes", "--target", at("elsewhere/app")}, {"KILL=TERM"});
    EXPECT_EQ(killed.exit_code, 128 + 15) << killed.err;
    EXPECT_EQ(log(), at("elsewhere/app") + "|first arg --flag\n");
    EXPECT_EQ(read_file(at("elsewhere/app/data/a.txt")), "alpha\n");
}

TEST_F(RunCommandTest, NotRunUnlessEveryMemberWasWrittenToFiles) {
    create("./setup.sh");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string answer;
        int exit_code;
    } const cases[] = {
        {"listing", {"-l"}, "", 0},
        {"to standard output", {"-s"}, "y", 0},
        {"checking", {"--check"}, "", 0},
        {"--noexec", {"--noexec", "-o"}, "y", 0},
        {"the question refused", {}, "n", 130},
        {"an existing file kept by -n", {"-n"}, "y", 0},
        {"a mask that matched nothing", {"-o", "nothing*"}, "y", 11},
    };
    put("dest/data/a.txt", "kept\n");  // for -n
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProcessResult r = program(c.args, {}, c.answer);
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        EXPECT_EQ(r.out.find("Then runs:") != std::string::npos,
                  std::string(c.what) == "the question refused" || std::string(c.what) == "an existing file kept by -n" ||
                      std::string(c.what) == "a mask that matched nothing")
            << r.out;
        EXPECT_EQ(log(), "");
    }
    EXPECT_NE(program({"-n"}).err.find("Not run: ./setup.sh (not every member was written)\n"), std::string::npos);

    // A member that could not be written (a folder stands where its file
    // goes): the run fails with its own code and the command does not run.
    std::filesystem::remove(at("dest/setup.sh"));
    make_dirs(at("dest/setup.sh/in-the-way"));
    const ProcessResult failed = program({"-o"});
    EXPECT_EQ(failed.exit_code, 73) << failed.err;
    EXPECT_NE(failed.err.find("Could not open file: setup.sh\n"), std::string::npos) << failed.err;
    EXPECT_EQ(log(), "");
    EXPECT_TRUE(std::filesystem::is_directory(at("dest/setup.sh/in-the-way")));
    std::filesystem::remove_all(at("dest/setup.sh"));

    // zavex extract never runs it; list -v shows it.
    ProcessOptions o;
    o.env = {"LOG=" + at("log")};
    EXPECT_EQ(run_process({built_program("zavex"), "extract", "-q", "-o", at("app.sfx"), "-d", at("by-zavex")}, o).exit_code,
              0);
    EXPECT_TRUE(file_exists(at("by-zavex/setup.sh")));
    EXPECT_EQ(log(), "");
    EXPECT_NE(run({"list", "-v", "app.sfx"}).out.find("  command after extraction: ./setup.sh\n"), std::string::npos);

    // Every member written: it runs, once.
    EXPECT_EQ(program({"-o"}).exit_code, 0);
    EXPECT_EQ(log(), at("dest") + "|\n");
}

TEST_F(RunCommandTest, TheProgramIsTakenAsGivenNeverFromPath) {
    // "sh" is in PATH but not in the destination: not found there, 127.
    create("sh -c 'echo from PATH >> \"$LOG\"'");
    const ProcessResult r = program({"-o"});
    EXPECT_EQ(r.exit_code, 127);
    EXPECT_EQ(r.err, "Cannot run sh: No such file or directory\n");
    EXPECT_EQ(log(), "");
    EXPECT_EQ(read_file(at("dest/data/a.txt")), "alpha\n");  // the extraction stands

    // A member that is not executable: 126. Control bytes are shown escaped.
    create("data/a.txt \x1b[2J", "plain.sfx");
    const ProcessResult plain = program({"-o"}, {}, "y", "plain.sfx");
    EXPECT_EQ(plain.exit_code, 126);
    EXPECT_NE(plain.out.find("Then runs: data/a.txt \\x1B[2J\n"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.err, "Cannot run data/a.txt: Permission denied\n");
}

// The command gets the standard streams, not the archive program's own
// descriptors (its archive file among them).
TEST_F(RunCommandTest, TheCommandInheritsNoDescriptorOfTheArchive) {
    put("rel/setup.sh", "#!/bin/sh\nfor fd in /proc/$$/fd/*; do readlink \"$fd\"; done >> \"$LOG\"\n", 0755);
    create("./setup.sh");
    const ProcessResult r = program({"-o"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_NE(log(), "");
    EXPECT_EQ(log().find("app.sfx"), std::string::npos) << log();
}

TEST_F(RunCommandTest, CreateWarnsOfAProgramThatIsNotPacked) {
    const char kWarning[] = "zavex: warning: --run: bash is not among the packed files; the archive program runs it "
                            "from the folder it extracts into and never looks in PATH\n";
    const ProcessResult warned = zavex({"create", "-C", at("rel"), at("a.sfx"), ".", "--run", "bash setup.sh"});
    EXPECT_EQ(warned.exit_code, 0) << warned.err;
    EXPECT_NE(warned.err.find(kWarning), std::string::npos) << warned.err;
    for (const char* packed : {"./setup.sh", "setup.sh", "././data/a.txt", "/bin/sh setup.sh"}) {
        const ProcessResult r = zavex({"create", "-f", "-C", at("rel"), at("a.sfx"), ".", "--run", packed});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(r.err.find("warning"), std::string::npos) << packed << ": " << r.err;
    }
}

TEST_F(RunCommandTest, CreateRefusesACommandThatDoesNotSplit) {
    const ProcessResult r = zavex({"create", at("x.sfx"), at("rel"), "--run", "./setup.sh 'open"});
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.err.find("zavex: --run: an unclosed ' in the command\n"), std::string::npos) << r.err;
    EXPECT_FALSE(file_exists(at("x.sfx")));
}

}  // namespace
}  // namespace zavex::test
