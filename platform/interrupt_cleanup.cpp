#include "interrupt_cleanup.h"

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "remove_tree.h"

namespace zavex {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

// A name that the handler removes. The handler runs on the main thread only
// (every other thread is started with the signals blocked:
// thread_signals.h). It reads the name only while `set` is on, and the name
// is rewritten only while it is off. Lock-free atomics are safe in a signal
// handler.
struct PendingName {
    char path[4096];
    int dir = -1;
    std::atomic<bool> set{false};

    void keep(int dir_fd, const char* name) {
        set.store(false, std::memory_order_seq_cst);
        const size_t len = std::strlen(name);
        if (len >= sizeof path) return;
        std::memcpy(path, name, len + 1);
        dir = dir_fd;
        set.store(true, std::memory_order_release);
    }
    bool is_set() const { return set.load(std::memory_order_acquire); }
};

PendingName pending_file;    // the file being written
PendingName pending_folder;  // a folder being filled under a temporary name
std::atomic<void (*)()> ahead_undo{nullptr};
std::atomic<void (*)()> terminal_restore{nullptr};
std::atomic<void (*)()> interrupt_report{nullptr};
bool installed = false;
// An InterruptHold's: how many live, and the signal that came meanwhile.
std::atomic<int> holds{0};
std::atomic<int> held_signal{0};

void on_interrupt(int sig) {
    if (holds.load() > 0) {
        held_signal.store(sig);
        return;
    }
    // The signal, blocked while its handler runs, ends the process once the
    // handler returns; until then errno stays as the interrupted code had it.
    const int interrupted_errno = errno;
    if (pending_file.is_set()) unlinkat(pending_file.dir, pending_file.path, 0);
    if (pending_folder.is_set()) remove_tree_at(pending_folder.dir, pending_folder.path);
    if (void (*undo)() = ahead_undo.load()) undo();
    if (void (*restore)() = terminal_restore.load()) restore();
    if (void (*report)() = interrupt_report.load()) report();
    std::signal(sig, SIG_DFL);
    std::raise(sig);
    errno = interrupted_errno;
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

InterruptHold::InterruptHold() { holds.fetch_add(1); }

// A signal that came during the hold is handled now as its handler would
// have been: with the other interrupts blocked (a second one cannot start
// the clean-up again), and the process ends as they are unblocked.
InterruptHold::~InterruptHold() {
    if (holds.fetch_sub(1) != 1) return;
    const int sig = held_signal.exchange(0);
    if (!sig) return;
    sigset_t interrupts, before;
    sigemptyset(&interrupts);
    for (int other : kSignals) sigaddset(&interrupts, other);
    pthread_sigmask(SIG_BLOCK, &interrupts, &before);
    on_interrupt(sig);  // its raise stays pending while blocked
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void remove_on_interrupt(int dir_fd, const char* path) { pending_file.keep(dir_fd, path); }

void forget_removal_on_interrupt() { pending_file.set.store(false); }

void remove_folder_on_interrupt(int dir_fd, const char* name) { pending_folder.keep(dir_fd, name); }

void forget_folder_on_interrupt() { pending_folder.set.store(false); }

void undo_on_interrupt(void (*undo)()) { ahead_undo.store(undo); }

void restore_terminal_on_interrupt(void (*restore)()) { terminal_restore.store(restore); }

void report_on_interrupt(void (*report)()) { interrupt_report.store(report); }

}  // namespace zavex
