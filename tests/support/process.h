// Runs a program as a child process and captures what it does.
#pragma once
#include <string>
#include <vector>

namespace zavex::test {

struct ProcessResult {
    int exit_code = -1;  // the low 8 bits of the status, or 128 + signal
    std::string out;     // standard output
    std::string err;     // standard error
    long peak_memory_kb = 0;  // the child's largest resident set
};

struct ProcessOptions {
    std::string stdin_data;             // fed to standard input, then closed
    bool stdin_stays_open = false;      // closed only once the program ends: a question waits
    std::string cwd;                    // working directory ("" = inherit)
    std::vector<std::string> env;       // extra NAME=VALUE entries
    long memory_limit_bytes = 0;        // address-space limit (0 = none)
    long file_size_limit_bytes = 0;     // largest file it may write (0 = none); SIGXFSZ at its default
    std::string stdout_path;            // standard output goes to this file instead ("" = captured)
    bool unprivileged = false;          // as root: run as the user and group "nobody"
    bool one_cpu = false;               // may run on one processor only

    // Sent once, the first time `signal_when` returns true (polled about
    // every millisecond while the program runs).
    int signal = 0;
    bool (*signal_when)(const void* arg) = nullptr;
    const void* signal_when_arg = nullptr;
    int* child_pid = nullptr;           // set to the program's process ID once it is started
    // Called about every millisecond while the program runs.
    void (*while_running)(const void* arg) = nullptr;
    const void* while_running_arg = nullptr;
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options = {});

}  // namespace zavex::test
