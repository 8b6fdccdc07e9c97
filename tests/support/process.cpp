#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <grp.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zavex::test {

namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

[[noreturn]] void exec_child(const std::vector<std::string>& argv, const ProcessOptions& options, int in_fd,
                             int out_fd, int err_fd) {
    dup2(in_fd, 0);
    if (!options.stdout_path.empty()) {
        const int fd = open(options.stdout_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0) _exit(127);
        out_fd = fd;
    }
    dup2(out_fd, 1);
    dup2(err_fd, 2);
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    for (const std::string& entry : options.env) putenv(const_cast<char*>(entry.c_str()));
    if (options.memory_limit_bytes > 0) {
        rlimit lim{rlim_t(options.memory_limit_bytes), rlim_t(options.memory_limit_bytes)};
        setrlimit(RLIMIT_AS, &lim);
    }
    if (options.file_size_limit_bytes > 0) {
        // SIGXFSZ keeps the test's own disposition (the default, which ends
        // the process): the programs must ignore it themselves.
        signal(SIGXFSZ, SIG_DFL);
        rlimit lim{rlim_t(options.file_size_limit_bytes), rlim_t(options.file_size_limit_bytes)};
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    // A signal the test sends ends or interrupts the program as it would
    // from a terminal, even where the test itself was started with it
    // ignored (a shell's background job ignores SIGINT and SIGQUIT).
    if (options.signal != 0) signal(options.signal, SIG_DFL);
    if (options.one_cpu) {
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) != 0) _exit(127);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (!CPU_ISSET(cpu, &set)) continue;
            CPU_ZERO(&set);
            CPU_SET(cpu, &set);
            break;
        }
        if (sched_setaffinity(0, sizeof set, &set) != 0) _exit(127);
    }
    if (options.unprivileged && geteuid() == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) _exit(127);
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // A program file that another process still holds open for writing (a
    // child of a parallel test forked while it was written) is busy for a
    // moment; anything else is said, so that a failed start is told apart
    // from the program's own exit code.
    for (int attempt = 0; attempt < 50; ++attempt) {
        execv(args[0], args.data());
        if (errno != ETXTBSY) break;
        usleep(20000);
    }
    // (Written piece by piece: no allocation in a child of a threaded test.)
    const char* parts[] = {"test: cannot start ", args[0], ": ", std::strerror(errno), "\n"};
    for (const char* part : parts)
        if (write(2, part, std::strlen(part)) < 0) break;
    _exit(127);
}

}  // namespace

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int in_pipe[2], out_pipe[2], err_pipe[2];
    if (pipe(in_pipe) || pipe(out_pipe) || pipe(err_pipe)) throw std::runtime_error("pipe failed");
    signal(SIGPIPE, SIG_IGN);
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(in_pipe[1]);
        close(out_pipe[0]);
        close(err_pipe[0]);
        exec_child(argv, options, in_pipe[0], out_pipe[1], err_pipe[1]);
    }
    if (options.child_pid) *options.child_pid = pid;
    close(in_pipe[0]);
    close(out_pipe[1]);
    close(err_pipe[1]);
    set_nonblocking(in_pipe[1]);

    ProcessResult result;
    size_t written = 0;
    int in_fd = in_pipe[1];
    bool feeding = !options.stdin_data.empty();
    if (!feeding && !options.stdin_stays_open) {
        close(in_fd);
        in_fd = -1;
    }
    bool out_open = true, err_open = true;
    bool signal_pending = options.signal != 0 && options.signal_when != nullptr;
    // A program still there long after the signal (one that waits at a
    // question with standard input open would wait for ever) is killed, so
    // that the test fails rather than hangs.
    std::chrono::steady_clock::time_point signalled{};
    bool killed = false;
    char buf[65536];
    while (out_open || err_open) {
        pollfd fds[3] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}, {feeding ? in_fd : -1, POLLOUT, 0}};
        if (!out_open) fds[0].fd = -1;
        if (!err_open) fds[1].fd = -1;
        const bool waiting_for_end = signalled != std::chrono::steady_clock::time_point{} && !killed;
        poll(fds, 3, signal_pending || options.while_running ? 1 : waiting_for_end ? 100 : -1);
        if (options.while_running) options.while_running(options.while_running_arg);
        if (signal_pending && options.signal_when(options.signal_when_arg)) {
            kill(pid, options.signal);
            signal_pending = false;
            signalled = std::chrono::steady_clock::now();
        }
        if (waiting_for_end && std::chrono::steady_clock::now() - signalled > std::chrono::seconds(60)) {
            kill(pid, SIGKILL);
            killed = true;
        }
        if (fds[2].revents & (POLLOUT | POLLERR | POLLHUP)) {
            const ssize_t n = write(in_fd, options.stdin_data.data() + written, options.stdin_data.size() - written);
            if (n > 0) written += size_t(n);
            if (n < 0 || written == options.stdin_data.size()) {
                feeding = false;
                if (!options.stdin_stays_open) {
                    close(in_fd);
                    in_fd = -1;
                }
            }
        }
        for (int k = 0; k < 2; ++k) {
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                (k == 0 ? result.out : result.err).append(buf, size_t(n));
            } else if (n == 0) {
                close(fds[k].fd);
                (k == 0 ? out_open : err_open) = false;
            }
        }
    }
    if (in_fd >= 0) close(in_fd);
    int status = 0;
    struct rusage usage {};
    wait4(pid, &status, 0, &usage);
    result.peak_memory_kb = usage.ru_maxrss;
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace zavex::test
