// What an interrupt (SIGINT, SIGTERM, SIGHUP) must undo before the process
// ends: the file being written is removed and the terminal is restored; the
// process then ends with the signal's own status.
#pragma once

namespace zavex {

// Installs the handlers once; later calls do nothing.
void install_interrupt_cleanup();

// The file that an interrupt removes (one at a time): `path` relative to the
// folder `dir_fd` (or AT_FDCWD); `path` is copied. Names too long to keep
// are not registered.
void remove_on_interrupt(int dir_fd, const char* path);
void forget_removal_on_interrupt();

// A signal-safe function that puts the terminal back; run by the handler.
void restore_terminal_on_interrupt(void (*restore)());

}  // namespace zavex
