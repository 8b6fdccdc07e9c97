// Writes that fail, destinations that cannot be written, interrupts, piped
// answers and masks typed with "/": through the archive program and through
// zavex extract, each run as a process.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "extract_fixture.h"
#include "extraction.h"

namespace fs = std::filesystem;

namespace zavex::test {
namespace {

enum class Tool { Archive, Zavex };

const char* name_of(Tool tool) { return tool == Tool::Archive ? "archive program" : "zavex extract"; }

// An incompressible member that takes a noticeable time to decode, made once.
const std::string& big_data() {
    static const std::string data = string_of(random_bytes(6 << 20, 7));
    return data;
}
const std::string& big_stream() {
    static const std::string stream = compress_member(big_data());
    return stream;
}

// Names in `dir` that an unfinished replacement lives under.
bool has_temporary_file(const std::string& dir) {
    for (const auto& entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().rfind(".zavex-", 0) == 0) return true;
    return false;
}

class FailedWrites : public ExtractTest {
protected:
    // Runs `tool` on the archive with its options for the same request:
    // extract into the working folder; `args` are the archive program's
    // letters, given to zavex as the same letters.
    ProcessResult run_tool(Tool tool, const std::vector<std::string>& args, ProcessOptions options) {
        std::vector<std::string> argv;
        if (tool == Tool::Archive) {
            argv = {sfx()};
            options.stdin_data = "y" + options.stdin_data;
        } else {
            argv = {built_program("zavex"), "extract", sfx(), "-d", cwd};
        }
        argv.insert(argv.end(), args.begin(), args.end());
        if (options.cwd.empty()) options.cwd = cwd;
        options.env = {"TZ=UTC"};
        return run_process(argv, options);
    }

    void add_big_member() {
        SfxMember big = member("big.bin", big_data());
        big.stream = big_stream();
        archive.members.push_back(big);
    }

    static int write_failure_code(Tool tool) { return tool == Tool::Archive ? kExitWriteFailed : 1; }
    static int not_written_code(Tool tool) { return tool == Tool::Archive ? kExitMemberNotWritten : 1; }
    static int unmatched_code(Tool tool) { return tool == Tool::Archive ? kExitNoMemberMatches : 1; }
};

TEST_F(FailedWrites, FullStandardOutputEndsTheRun) {
    archive.members = {member("a.txt", "alpha\n"), member("b.txt", "beta\n")};
    struct Case {
        std::vector<std::string> argv;
        int exit_code;
        std::string message;
    } cases[] = {
        {{sfx(), "-s"}, kExitWriteFailed, "Could not write standard output: No space left on device\n"},
        {{sfx(), "-l"}, kExitWriteFailed, "Could not write standard output: No space left on device\n"},
        {{built_program("zavex"), "extract", "-p", sfx()}, 1,
         "Could not write standard output: No space left on device\n"},
        {{built_program("zavex"), "list", sfx()}, 1, "Could not write standard output: No space left on device\n"},
        {{built_program("zavex"), "test", "-v", sfx()}, 1,
         "zavex: could not write standard output: No space left on device\n"},
    };
    for (const Case& c : cases) {
        ProcessOptions options;
        options.cwd = cwd;
        options.stdin_data = "y";
        options.stdout_path = "/dev/full";
        const ProcessResult r = run_process(c.argv, options);
        EXPECT_EQ(r.exit_code, c.exit_code) << c.argv[1];
        // With -s the title and prompt stand on standard error first.
        const std::string before = c.argv.size() > 1 && c.argv[1] == "-s" ? prompt_text(2, sfx()) : "";
        EXPECT_EQ(r.err, before + c.message) << c.argv[1];
    }
    EXPECT_EQ(tree_of(cwd), std::set<std::string>{});
}

// Past the file-size limit a write fails: a new file is removed, a file being
// replaced keeps its old bytes, and nothing after the failure is extracted.
// SIGXFSZ is left at its default here: the programs ignore it themselves.
TEST_F(FailedWrites, WriteFailureRemovesTheNewFileAndKeepsTheOldOne) {
    add_big_member();
    archive.members.push_back(member("after.txt", "after\n"));
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        for (bool replacing : {false, true}) {
            fs::remove_all(cwd);
            make_directory(cwd);
            if (replacing) write_file(at("big.bin"), "old bytes");
            ProcessOptions options;
            options.file_size_limit_bytes = 64 << 10;
            const ProcessResult r = run_tool(tool, {"-o"}, options);
            SCOPED_TRACE(std::string(name_of(tool)) + (replacing ? ", replacing" : ", new file"));
            EXPECT_EQ(r.exit_code, write_failure_code(tool)) << r.err;
            EXPECT_NE(r.err.find("Could not write big.bin: File too large\n"), std::string::npos) << r.err;
            EXPECT_EQ(tree_of(cwd), replacing ? std::set<std::string>{"big.bin"} : std::set<std::string>{});
            if (replacing) {
                EXPECT_EQ(read_file(at("big.bin")), "old bytes");
            }
        }
    }
}

// A folder the user may not write to: every member is reported and skipped,
// and the run ends with a failure code instead of 0. The archive program
// keeps its fixed texts; zavex gives the system's reason, a folder once,
// and counts the members as failed.
TEST_F(FailedWrites, UnwritableDestinationFailsTheRun) {
    archive.paths = {"sub\\"};
    archive.members = {member("a.txt", "alpha\n"), member("b.txt", "beta\n", 1), member("c.txt", "gamma\n", 1)};
    sfx();
    chmod(home.path.c_str(), 0755);
    chmod(cwd.c_str(), 0555);
    const std::string expected[] = {
        "Could not open file: a.txt\nFor output, skipping.\n"
        "Could not Create Path: sub\\\nSkipping: sub\\b.txt\n"
        "Could not Create Path: sub\\\nSkipping: sub\\c.txt\n",
        "zavex: a.txt: cannot create the file: Permission denied\n"
        "zavex: sub/: cannot create the folder: Permission denied\n"
        "0 members extracted, 0 kept, 0 skipped, 3 failed\n",
    };
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        ProcessOptions options;
        options.unprivileged = true;
        const ProcessResult r = run_tool(tool, {}, options);
        EXPECT_EQ(r.exit_code, not_written_code(tool)) << name_of(tool) << "\n" << r.err;
        EXPECT_EQ(r.err, expected[int(tool)]) << name_of(tool);
    }
    chmod(cwd.c_str(), 0755);
    EXPECT_EQ(tree_of(cwd), std::set<std::string>{});
}

TEST_F(FailedWrites, InterruptRemovesTheUnfinishedOutput) {
    add_big_member();
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        for (bool replacing : {false, true}) {
            const int sig = replacing ? SIGTERM : SIGINT;
            fs::remove_all(cwd);
            make_directory(cwd);
            if (replacing) write_file(at("big.bin"), "old bytes");
            int pid = 0;
            const OutputWatch watch{&pid, cwd};
            ProcessOptions options;
            options.signal = sig;
            options.signal_when = output_has_grown;
            options.signal_when_arg = &watch;
            options.child_pid = &pid;
            const ProcessResult r = run_tool(tool, {"-o"}, options);
            SCOPED_TRACE(std::string(name_of(tool)) + (replacing ? ", replacing" : ", new file"));
            EXPECT_EQ(r.exit_code, 128 + sig) << r.err;
            EXPECT_FALSE(has_temporary_file(cwd));
            EXPECT_EQ(tree_of(cwd), replacing ? std::set<std::string>{"big.bin"} : std::set<std::string>{});
            if (replacing) {
                EXPECT_EQ(read_file(at("big.bin")), "old bytes");
            }
        }
    }
}

// Piped answers are read as lines: line ends are no answers of their own.
TEST_F(FailedWrites, PipedAnswersSkipLineEnds) {
    archive.members = {member("a.txt", "new a"), member("b.txt", "new b"), member("c.txt", "new c")};
    struct Case {
        std::string input;  // the confirmation and then one answer per existing file
        std::string a, b, c;
    } cases[] = {
        {"y\ny\ny\ny\n", "new a", "new b", "new c"},        // yes |
        {"y\nn\ny\nn\n", "old a", "new b", "old c"},        // printf 'y\nn\ny\nn\n' |
        {"y\r\ny\r\nn\r\ny\r\n", "new a", "old b", "new c"},  // lines with carriage returns
        {"y\n\n\ny", "new a", "old b", "old c"},            // ends early: the rest are refusals
    };
    for (const Case& c : cases) {
        for (const char* name : {"a.txt", "b.txt", "c.txt"}) write_file(at(name), std::string("old ") + name[0]);
        const ProcessResult r = run_sfx(sfx(), {}, cwd, c.input);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        EXPECT_EQ(read_file(at("a.txt")), c.a) << ::testing::PrintToString(c.input);
        EXPECT_EQ(read_file(at("b.txt")), c.b) << ::testing::PrintToString(c.input);
        EXPECT_EQ(read_file(at("c.txt")), c.c) << ::testing::PrintToString(c.input);
    }
    EXPECT_EQ(run_sfx(sfx(), {}, cwd, "\n\r\nn\n").exit_code, 130);  // the first answer that is not a line end
}

// A "/" typed in a mask also matches the "\" of stored names.
TEST_F(FailedWrites, MasksTypedWithSlashes) {
    archive.paths = {"src\\", "src\\deep\\"};
    archive.members = {member("a.txt", "a", 1), member("b.c", "b", 1), member("c.txt", "c", 2),
                       member("top.txt", "t")};
    struct Case {
        std::vector<std::string> masks;
        std::set<std::string> tree;
    } cases[] = {
        {{"src/*.txt"}, {"src/", "src/a.txt", "src/deep/", "src/deep/c.txt"}},
        {{"src/[ab].*"}, {"src/", "src/a.txt", "src/b.c"}},
        {{"*.txt", "-x", "*/deep/*"}, {"src/", "src/a.txt", "top.txt"}},
        {{"src\\/a.txt"}, {}},  // an escaped "/" is a plain "/"
        {{"src\\\\a.txt"}, {"src/", "src/a.txt"}},
    };
    for (Tool tool : {Tool::Archive, Tool::Zavex}) {
        for (const Case& c : cases) {
            fs::remove_all(cwd);
            make_directory(cwd);
            const ProcessResult r = run_tool(tool, c.masks, {});
            // A mask that selects nothing is named, as typed.
            const bool unmatched = c.tree.empty();
            EXPECT_EQ(r.exit_code, unmatched ? unmatched_code(tool) : 0) << r.err;
            if (unmatched) {
                EXPECT_NE(r.err.find("No member matches: " + c.masks[0] + "\n"), std::string::npos) << r.err;
            }
            EXPECT_EQ(tree_of(cwd), c.tree) << name_of(tool) << " " << ::testing::PrintToString(c.masks);
        }
    }
}

// A stored folder path that is empty names no folder; one that is only a
// root prefix means the current folder.
TEST_F(FailedWrites, EmptyStoredPathIsSkipped) {
    archive.paths = {"", "\\"};
    archive.members = {member("e.txt", "e", 1), member("r.txt", "r", 2), member("last.txt", "l")};
    const ProcessResult r = extract({});
    EXPECT_EQ(r.exit_code, kExitMemberNotWritten);
    EXPECT_EQ(r.err, "Could not Create Path: \nSkipping: e.txt\n\\r.txt: leading \"\\\", \"/\" or drive removed\n");
    EXPECT_EQ(tree_of(cwd), (std::set<std::string>{"r.txt", "last.txt"}));
}

}  // namespace
}  // namespace zavex::test
