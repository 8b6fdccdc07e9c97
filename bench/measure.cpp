// Runs a command several times and prints the median wall time in seconds
// and the largest peak resident memory of any run in kilobytes:
//
//   measure RUNS INPUT OUTPUT COMMAND [ARG...]
//
// Standard input comes from the file INPUT and standard output goes to the
// file OUTPUT (created or truncated for every run). Exits non-zero when a
// run fails.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Run {
    double seconds = 0;
    long peakKilobytes = 0;
    bool ok = false;
};

[[noreturn]] void execWithFiles(const char* input, const char* output, char** command) {
    const int in = open(input, O_RDONLY);
    const int out = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || dup2(in, 0) < 0 || dup2(out, 1) < 0) _exit(126);
    close(in);
    close(out);
    execvp(command[0], command);
    _exit(127);
}

Run runOnce(const char* input, const char* output, char** command) {
    Run run;
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = fork();
    if (child < 0) return run;
    if (child == 0) execWithFiles(input, output, command);
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child) return run;
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.peakKilobytes = usage.ru_maxrss;
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: measure RUNS INPUT OUTPUT COMMAND [ARG...]\n");
        return 2;
    }
    const int runs = std::max(1, std::atoi(argv[1]));
    std::vector<double> times;
    long peak = 0;
    for (int i = 0; i < runs; ++i) {
        const Run run = runOnce(argv[2], argv[3], argv + 4);
        if (!run.ok) {
            std::fprintf(stderr, "measure: %s failed\n", argv[4]);
            return 1;
        }
        times.push_back(run.seconds);
        peak = std::max(peak, run.peakKilobytes);
    }
    std::sort(times.begin(), times.end());
    std::printf("%.4f %ld\n", times[times.size() / 2], peak);
    return 0;
}
