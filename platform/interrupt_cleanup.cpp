#include "interrupt_cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>

namespace zavex {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// The handler runs on the main thread only (every other thread is started
// with the signals blocked: thread_signals.h). It reads the name only while
// `pending` is set, and the name is rewritten only while it is clear.
// Lock-free atomics are safe in a signal handler.
char pending_path[4096];
int pending_dir = -1;
std::atomic<bool> pending{false};
std::atomic<void (*)()> terminal_restore{nullptr};
bool installed = false;

void on_interrupt(int sig) {
    if (pending.load(std::memory_order_acquire)) unlinkat(pending_dir, pending_path, 0);
    if (void (*restore)() = terminal_restore.load()) restore();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

}  // namespace

void install_interrupt_cleanup() {
    if (installed) return;
    installed = true;
    for (int sig : kSignals) {
        struct sigaction old {};
        // A signal the caller chose to ignore stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction sa {};
        sa.sa_handler = on_interrupt;
        sigemptyset(&sa.sa_mask);
        for (int other : kSignals) sigaddset(&sa.sa_mask, other);
        sigaction(sig, &sa, nullptr);
    }
}

void remove_on_interrupt(int dir_fd, const char* path) {
    pending.store(false, std::memory_order_seq_cst);
    const size_t len = std::strlen(path);
    if (len >= sizeof pending_path) return;
    std::memcpy(pending_path, path, len + 1);
    pending_dir = dir_fd;
    pending.store(true, std::memory_order_release);
}

void forget_removal_on_interrupt() { pending.store(false); }

void restore_terminal_on_interrupt(void (*restore)()) { terminal_restore.store(restore); }

}  // namespace zavex
