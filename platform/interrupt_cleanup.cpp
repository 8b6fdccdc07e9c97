#include "interrupt_cleanup.h"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace zavex {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written only with the handlers' signals blocked, so the handler never sees
// a half-copied name.
char pending_path[4096];
int pending_dir = -1;
volatile sig_atomic_t pending = 0;
void (*volatile terminal_restore)() = nullptr;
bool installed = false;

void on_interrupt(int sig) {
    if (pending) unlinkat(pending_dir, pending_path, 0);
    if (terminal_restore) terminal_restore();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Runs `change` with the handlers' signals held back.
template <typename Change>
void with_signals_blocked(Change change) {
    sigset_t block, old;
    sigemptyset(&block);
    for (int sig : kSignals) sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &old);
    change();
    sigprocmask(SIG_SETMASK, &old, nullptr);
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
    with_signals_blocked([&] {
        const size_t len = std::strlen(path);
        pending = 0;
        if (len >= sizeof pending_path) return;
        std::memcpy(pending_path, path, len + 1);
        pending_dir = dir_fd;
        pending = 1;
    });
}

void forget_removal_on_interrupt() {
    with_signals_blocked([] { pending = 0; });
}

void restore_terminal_on_interrupt(void (*restore)()) {
    with_signals_blocked([&] { terminal_restore = restore; });
}

}  // namespace zavex
