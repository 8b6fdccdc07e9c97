#include "stored_command.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "printable.h"

namespace zavex {

namespace {

// The signals this program catches or ignores, given back to the command
// as a new program would find them.
constexpr int kResetSignals[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ};

// In the child: only calls that are safe after fork. A failure to start is
// sent to the parent through `report` (closed on a successful exec).
[[noreturn]] void start_command(char* const* argv, int folder, int report) {
    for (int sig : kResetSignals) std::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    if (folder == AT_FDCWD || fchdir(folder) == 0) execv(argv[0], argv);
    const int error = errno;
    (void)!write(report, &error, sizeof error);
    _exit(127);
}

// While the command runs, an interrupt at the terminal is the command's
// to handle, as the shell leaves it to a program it runs.
struct InterruptsLeftToCommand {
    struct sigaction old_int {}, old_quit {};
    InterruptsLeftToCommand() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGINT, &ignore, &old_int);
        sigaction(SIGQUIT, &ignore, &old_quit);
    }
    ~InterruptsLeftToCommand() {
        sigaction(SIGINT, &old_int, nullptr);
        sigaction(SIGQUIT, &old_quit, nullptr);
    }
};

// The command cannot be started, for `error`.
int cannot_run(int error, int* start_error) {
    *start_error = error;
    return error == ENOENT ? 127 : 126;
}

}  // namespace

std::string shown_word(const std::string& word) {
    const std::string text = printable_name(word);
    bool plain = !word.empty();
    for (char c : word) plain = plain && c != ' ' && c != '\'' && c != '"' && c != '\\';
    if (plain) return text;
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'') quoted += "'\\'";  // close, a quoted quote, open again
        quoted += c;
    }
    return quoted += '\'';
}

std::string shown_command(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& w : words) {
        if (!line.empty()) line += ' ';
        line += shown_word(w);
    }
    return line;
}

int run_stored_command(const std::vector<std::string>& words, int folder, int* start_error) {
    *start_error = 0;
    std::vector<char*> argv(words.size() + 1, nullptr);
    for (size_t i = 0; i < words.size(); ++i) argv[i] = const_cast<char*>(words[i].c_str());
    int report[2];
    if (words.empty() || pipe2(report, O_CLOEXEC) != 0) return cannot_run(errno, start_error);
    std::fflush(nullptr);
    const InterruptsLeftToCommand interrupts;
    const pid_t child = fork();
    if (child == 0) start_command(argv.data(), folder, report[1]);
    const int fork_error = errno;
    close(report[1]);
    int error = 0;
    const bool not_started = child > 0 && read(report[0], &error, sizeof error) == ssize_t(sizeof error);
    close(report[0]);
    if (child < 0) return cannot_run(fork_error, start_error);
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
        if (errno != EINTR) return cannot_run(errno, start_error);
    if (not_started) return cannot_run(error, start_error);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace zavex
