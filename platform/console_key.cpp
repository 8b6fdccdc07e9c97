#include "console_key.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "interrupt_cleanup.h"

namespace zavex {
namespace {

constexpr unsigned char kEscape = 0x1B;

termios saved_settings;
volatile sig_atomic_t settings_changed = 0;
bool terminal_key_read = false;

void restore_terminal() {
    if (settings_changed) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
        settings_changed = 0;
    }
}

int read_byte() {
    unsigned char c;
    for (;;) {
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n == 0 || errno != EINTR) return -1;
    }
}

// The rest of an escape sequence arrives at once behind its first byte.
void drain_escape_sequence() {
    pollfd pfd{STDIN_FILENO, POLLIN, 0};
    unsigned char buf[32];
    while (poll(&pfd, 1, 50) > 0 && (pfd.revents & POLLIN)) {
        if (read(STDIN_FILENO, buf, sizeof buf) <= 0) break;
    }
}

int read_terminal_key() {
    if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) return read_byte();
    termios raw = saved_settings;
    raw.c_lflag &= ~tcflag_t(ICANON);
    raw.c_lflag |= ECHO;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // An interrupt while the terminal is in single-key mode must not leave
    // it that way.
    install_interrupt_cleanup();
    restore_terminal_on_interrupt(restore_terminal);
    settings_changed = 1;
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    const int key = read_byte();
    if (key == kEscape) drain_escape_sequence();
    terminal_key_read = true;
    restore_terminal();
    restore_terminal_on_interrupt(nullptr);
    return key;
}

// Piped answers come as lines ("y\n", or "yes" repeating "y\n"): line ends
// are not answers of their own.
int read_piped_answer() {
    int c;
    do c = read_byte();
    while (c == '\r' || c == '\n');
    return c;
}

}  // namespace

int read_console_key() { return isatty(STDIN_FILENO) ? read_terminal_key() : read_piped_answer(); }

void discard_typed_ahead() {
    if (terminal_key_read) tcflush(STDIN_FILENO, TCIFLUSH);
}

unsigned char read_answer_key() {
    unsigned char choice = static_cast<unsigned char>(read_console_key());
    if (choice == 0) choice = static_cast<unsigned char>(read_console_key());
    discard_typed_ahead();
    return choice;
}

}  // namespace zavex
