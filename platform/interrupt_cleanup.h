// What an interrupt (SIGINT, SIGTERM, SIGHUP) must undo before the process
// ends: the file being written is removed (and a folder being filled under a
// temporary name), the terminal is restored and what the run did is said;
// the process then ends with the signal's own status.
#pragma once

namespace zavex {

// Installs the handlers once; later calls do nothing.
void install_interrupt_cleanup();

// The file that an interrupt removes (one at a time): `path` relative to the
// folder `dir_fd` (or AT_FDCWD); `path` is copied. Names too long to keep
// are not registered.
void remove_on_interrupt(int dir_fd, const char* path);
void forget_removal_on_interrupt();

// A folder that an interrupt removes with everything in it (one at a time):
// `name` in the folder `dir_fd`; `name` is copied.
void remove_folder_on_interrupt(int dir_fd, const char* name);
void forget_folder_on_interrupt();

// While one lives, an interrupt waits for it to end, so that steps that go
// together (a file taking its name and being counted) are seen whole by the
// handler. Held for a few system calls at most; on the main thread only.
class InterruptHold {
public:
    InterruptHold();
    ~InterruptHold();
    InterruptHold(const InterruptHold&) = delete;
    InterruptHold& operator=(const InterruptHold&) = delete;
};

// A signal-safe function that undoes what threads working ahead of the
// main one put on the disk; run by the handler once the file being written
// is removed.
void undo_on_interrupt(void (*undo)());

// A signal-safe function that puts the terminal back; run by the handler.
void restore_terminal_on_interrupt(void (*restore)());

// A signal-safe function that says what the run did before it was
// interrupted; run by the handler last, once the terminal is restored.
void report_on_interrupt(void (*report)());

}  // namespace zavex
