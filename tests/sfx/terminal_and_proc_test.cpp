// The archive program on a terminal (a progress line on standard error,
// cleared at the end; nothing of it without a terminal) and where /proc is
// missing (its own file found from argv[0] or PATH).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <functional>

#include "extract_fixture.h"

namespace zavex::test {
namespace {

struct TerminalRun {
    int exit_code = -1;
    std::string output;       // standard output and standard error, as the terminal got them
    std::string left_unread;  // typed input that the program left for the next one (the shell)
};

// Runs `argv` in `cwd` on a new pseudo-terminal, which this side keeps open
// too, as a shell would; once `prompt` has appeared `answer` is typed, and
// once `then_when` has appeared after it, `before_then` is called and
// `then_type` typed.
TerminalRun run_on_terminal(const std::vector<std::string>& argv, const std::string& cwd, const std::string& prompt,
                            const std::string& answer, const std::string& then_when = "",
                            const std::string& then_type = "", const std::function<void()>& before_then = {}) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    TerminalRun run;
    int master = -1, terminal = -1;
    if (openpty(&master, &terminal, nullptr, nullptr, nullptr) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        setsid();
        // Ctrl-C interrupts the program as a shell on the terminal would
        // let it, even where this test was started with it ignored.
        signal(SIGINT, SIG_DFL);
        ioctl(terminal, TIOCSCTTY, 0);
        for (int fd = 0; fd < 3; ++fd) dup2(terminal, fd);
        close(master);
        if (chdir(cwd.c_str()) != 0) _exit(126);
        setenv("TZ", "UTC", 1);
        execv(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    bool answered = false, typed = then_type.empty(), ended = pid < 0;
    char buf[4096];
    for (bool more = true; more;) {
        pollfd pfd{master, POLLIN, 0};
        const int ready = poll(&pfd, 1, ended ? 0 : 20);
        if (ready > 0) {
            const ssize_t n = read(master, buf, sizeof buf);
            if (n > 0) run.output.append(buf, size_t(n));
        } else if (ended) {
            more = false;  // exited, and all it wrote has been read
        }
        if (!ended && waitpid(pid, &status, WNOHANG) == pid) ended = true;
        if (!answered && run.output.find(prompt) != std::string::npos)
            answered = write(master, answer.data(), answer.size()) == ssize_t(answer.size());
        if (answered && !typed && run.output.find(then_when) != std::string::npos) {
            if (before_then) before_then();
            typed = write(master, then_type.data(), then_type.size()) == ssize_t(then_type.size());
        }
    }
    fcntl(terminal, F_SETFL, fcntl(terminal, F_GETFL) | O_NONBLOCK);
    for (ssize_t n; (n = read(terminal, buf, sizeof buf)) > 0;) run.left_unread.append(buf, size_t(n));
    close(master);
    close(terminal);
    if (pid > 0) run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

class ArchiveProgramRuns : public ExtractTest {
protected:
    static constexpr size_t kSlowSize = 9 << 20;

    // Members that take a while to decode: the same incompressible stream
    // under several names, each too large to be decoded ahead on other
    // processors (so that the main thread writes it as it decodes).
    void add_slow_members() {
        static const std::string data = string_of(random_bytes(kSlowSize, 11));
        static const std::string stream = compress_member(data);
        for (const char* name : {"one.bin", "two.bin", "three.bin"}) {
            SfxMember m = member(name, data);
            m.stream = stream;
            archive.members.push_back(m);
        }
    }
};

TEST_F(ArchiveProgramRuns, ProgressLineOnlyOnATerminal) {
    add_slow_members();
    const TerminalRun terminal = run_on_terminal({sfx()}, cwd, "(y/n) ", "y");
    EXPECT_EQ(terminal.exit_code, 0) << terminal.output;
    const size_t line = terminal.output.find(" MB/s ");
    EXPECT_NE(line, std::string::npos) << terminal.output;
    EXPECT_NE(terminal.output.find(" of 28.3 MB "), std::string::npos) << terminal.output;
    // Cleared at the end: the last thing written erases the line.
    const std::string clear = "\r\033[K";
    ASSERT_GE(terminal.output.size(), clear.size());
    EXPECT_EQ(terminal.output.substr(terminal.output.size() - clear.size()), clear);
    EXPECT_EQ(read_file(at("three.bin")).size(), kSlowSize);

    // -v prints its own lines instead.
    std::filesystem::remove_all(cwd);
    make_directory(cwd);
    const TerminalRun verbose = run_on_terminal({sfx(), "-v"}, cwd, "(y/n) ", "y");
    EXPECT_EQ(verbose.exit_code, 0);
    EXPECT_EQ(verbose.output.find(" MB/s "), std::string::npos) << verbose.output;
    EXPECT_NE(verbose.output.find("Extracting three.bin: "), std::string::npos) << verbose.output;

    // Scripts and pipes see exactly what they always saw.
    std::filesystem::remove_all(cwd);
    make_directory(cwd);
    const ProcessResult piped = run_sfx(sfx(), {}, cwd, "y");
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.out, prompt());
    EXPECT_EQ(piped.err, "");
}

TEST_F(ArchiveProgramRuns, WhatIsTypedAheadOfAnAnswerNeverReachesTheShell) {
    archive.members = {member("a.txt", "alpha\n")};
    // "yes" and Enter: the "y" answers, the rest is discarded.
    TerminalRun r = run_on_terminal({sfx()}, cwd, "(y/n) ", "yes\n");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(read_file(at("a.txt")), "alpha\n");
    EXPECT_EQ(r.left_unread, "");
    // The same at an overwrite question.
    write_file(at("a.txt"), "mine");
    r = run_on_terminal({sfx(), "--yes"}, cwd, "Overwrite? y/n ", "no\n");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(read_file(at("a.txt")), "mine");
    EXPECT_EQ(r.left_unread, "");

    // Piped answers are read a byte at a time: what follows the answer is
    // left exactly as it was for the next command.
    ProcessOptions answers;
    answers.stdin_data = "y\nnext command\n";
    answers.cwd = cwd;
    const ProcessResult piped = run_process({"/bin/sh", "-c", "\"$0\" -o && cat", sfx()}, answers);
    EXPECT_EQ(piped.exit_code, 0) << piped.err;
    EXPECT_EQ(piped.out, prompt_text(1, sfx()) + "\nnext command\n");
}

TEST_F(ArchiveProgramRuns, WhatIsTypedWhileMembersAreWrittenIsDiscardedAtTheEnd) {
    add_slow_members();
    const TerminalRun r = run_on_terminal({sfx()}, cwd, "(y/n) ", "y", " MB/s ", "ls\n");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(read_file(at("three.bin")).size(), kSlowSize);
    EXPECT_EQ(r.left_unread, "");
}

TEST_F(ArchiveProgramRuns, QuietShowsNoProgressLineOnATerminal) {
    add_slow_members();
    const TerminalRun r = run_on_terminal({sfx(), "--quiet"}, cwd, "(y/n) ", "y");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find(" MB/s "), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("Zavex Archive Extractor."), std::string::npos) << r.output;
    EXPECT_EQ(read_file(at("three.bin")).size(), kSlowSize);
}

TEST_F(ArchiveProgramRuns, CtrlCClearsTheProgressLineAndSaysHowManyMembersWereWritten) {
    add_slow_members();
    // Twice as long, so that the interrupt comes well before the end.
    for (const char* name : {"four.bin", "five.bin", "six.bin"}) {
        SfxMember more = archive.members[0];
        more.name = name;
        archive.members.push_back(more);
    }
    const TerminalRun r = run_on_terminal({sfx()}, cwd, "(y/n) ", "y", " MB/s ", "\x03");
    EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.output;
    const size_t line = r.output.find("\r\033[KInterrupted: ");
    ASSERT_NE(line, std::string::npos) << r.output;
    const std::string said = r.output.substr(line + 4);
    const size_t written = std::stoul(said.substr(13));
    EXPECT_EQ(said, "Interrupted: " + std::to_string(written) + (written == 1 ? " member" : " members") +
                        " written\r\n");
    // The members counted are there whole; the one being written is not.
    size_t whole = 0;
    for (const SfxMember& m : archive.members)
        if (file_exists(at(m.name))) whole += read_file(at(m.name)).size() == kSlowSize;
    EXPECT_EQ(whole, written);
    EXPECT_EQ(tree_of(cwd).size(), written);
}

TEST_F(ArchiveProgramRuns, CtrlCAtAQuestionLeavesNothingNamedAheadOfIt) {
    // Thousands of tiny members in nested folders, made by zavex create,
    // none there at the start but one name: while its question waits, the
    // workers name members after it ahead (seen on disk), and Ctrl-C there
    // leaves the disk as one processor would: the members before it whole,
    // the file there as it was, nothing of the members after it, not even
    // their folders.
    const CreatedTree tree =
        create_tree_archive(home.path, 3000, [](size_t i) { return "member " + std::to_string(i) + "\n"; });
    const std::vector<std::string>& names = tree.names;
    const size_t asked = 1000;
    std::filesystem::create_directories(std::filesystem::path(at(names[asked])).parent_path());
    write_file(at(names[asked]), "mine\n");
    bool named_ahead = false;
    const auto wait_for_names_ahead = [&] {
        for (int tries = 0; tries < 2000 && !named_ahead; ++tries) {
            for (size_t i = asked + 1; i < names.size() && !named_ahead; ++i) named_ahead = file_exists(at(names[i]));
            if (!named_ahead) usleep(5000);
        }
    };
    const TerminalRun r =
        run_on_terminal({tree.archive}, cwd, "(y/n) ", "y", "Overwrite? y/n ", "\x03", wait_for_names_ahead);
    EXPECT_EQ(r.exit_code, 128 + SIGINT) << r.output.substr(0, 2000);
    EXPECT_TRUE(named_ahead);
    EXPECT_NE(r.output.find("Interrupted: 1000 members written\r\n"), std::string::npos) << r.output.substr(0, 2000);
    EXPECT_EQ(tree_of(cwd), with_folders(std::vector<std::string>(names.begin(), names.begin() + long(asked) + 1)));
    for (size_t i = 0; i < asked; ++i) {
        EXPECT_EQ(read_file(at(names[i])), tree.data[i]) << names[i];
        EXPECT_EQ(mtime_of(at(names[i])), tree.times[i]) << names[i];
    }
    EXPECT_EQ(read_file(at(names[asked])), "mine\n");
}

const char kUnshare[] = "/usr/bin/unshare";

// Whether this test may give a shell a mount namespace of its own.
bool can_hide_proc() {
    return run_process({kUnshare, "-m", "--propagation", "private", "sh", "-c", "mount -t tmpfs none /proc"})
               .exit_code == 0;
}

TEST_F(ArchiveProgramRuns, WithoutProcItsOwnFileIsFoundFromArgv0OrPath) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's runtime itself needs /proc; the released build runs this test";
#endif
    if (!can_hide_proc()) GTEST_SKIP() << "cannot make a mount namespace without /proc here (needs unshare -m)";
    archive.members = {member("a.txt", "alpha\n")};
    const std::string dir = home.path;
    sfx();
    struct Case {
        const char* how;
        std::string command;  // run in the archive's folder with /proc hidden
        int exit_code;
    } cases[] = {
        {"a path", "exec ./archive.sfx -l", 0},
        {"a search of PATH", "cd / && PATH=/nonexistent:" + dir + " exec archive.sfx -l", 0},
        {"neither", "cd / && PATH=/nonexistent exec /bin/bash -c 'exec -a archive.sfx " + dir + "/archive.sfx -l'", 110},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const ProcessResult r =
            run_process({kUnshare, "-m", "--propagation", "private", "sh", "-c",
                         "mount -t tmpfs none /proc && test ! -e /proc/self/exe && cd '" + dir + "' && " + c.command});
        EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
        if (c.exit_code == 0) EXPECT_NE(r.out.find(" a.txt\n"), std::string::npos) << r.out;
        else EXPECT_EQ(r.err, "Improper or Corrupted Central Directory\n");
    }
}

}  // namespace
}  // namespace zavex::test
