/*
 * Reads one password line from standard input into wiped memory. At a terminal it prompts on
 * standard error and turns echo off for the length of one read, with the old settings kept in a
 * global so that both the destructor and the interrupt handling can bring them back. Otherwise the
 * line is read without prompt.
 */
#include "password_prompt.h"

#include <sodium.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "interrupt_cleanup.h"

namespace zavex {
namespace {

constexpr size_t kLongestPassword = 1024;

// Must be filled by tcgetattr before restore_terminal can be registered or called.
struct termios saved_terminal;

void restore_terminal() { tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal); }

// Echo stays off while the object lives, and comes back on an interrupt.
class EchoOff {
public:
    EchoOff() {
        if (tcgetattr(STDIN_FILENO, &saved_terminal) != 0) throw std::runtime_error("cannot use the terminal");
        install_interrupt_cleanup();
        // Registered before the echo goes off, so that no interrupt can fall between the two and
        // leave the terminal silent.
        restore_terminal_on_interrupt(restore_terminal);
        struct termios quiet = saved_terminal;
        quiet.c_lflag &= tcflag_t(~ECHO);
        // The Enter that ends the password still moves to a new line, though the other keys stay
        // unseen.
        quiet.c_lflag |= ECHONL;
        if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet) != 0) {
            restore_terminal_on_interrupt(nullptr);
            throw std::runtime_error("cannot turn off the terminal's echo");
        }
    }
    ~EchoOff() {
        restore_terminal();
        restore_terminal_on_interrupt(nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;
};

// One line from standard input, read byte by byte so that nothing after it
// is taken, and without its line end.
SecureBytes read_line() {
    SecureBytes line(kLongestPassword + 1);
    size_t size = 0;
    bool ended = false;
    while (!ended) {
        char c;
        const ssize_t n = read(STDIN_FILENO, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::runtime_error(std::string("cannot read the password: ") + std::strerror(errno));
        if (n == 0 || c == '\n') {
            ended = true;
        } else {
            if (size == kLongestPassword) throw std::runtime_error("password longer than 1024 bytes");
            line.data()[size++] = uint8_t(c);
        }
        // Only an input that ends at once is refused; a bare line end gives an empty password.
        if (n == 0 && size == 0) throw std::runtime_error("no password given");
    }
    if (size > 0 && line.data()[size - 1] == '\r') --size;
    line.shrink(size);
    return line;
}

SecureBytes ask(const char* prompt) {
    std::fputs(prompt, stderr);
    std::fflush(stderr);
    EchoOff quiet;
    return read_line();
}

}  // namespace

SecureBytes read_password(const char* prompt, bool confirm) {
    // `confirm` has no effect here: one line is taken, and a further call would take the next.
    if (!isatty(STDIN_FILENO)) return read_line();
    SecureBytes password = ask(prompt);
    if (confirm) {
        const SecureBytes again = ask("Password (again): ");
        // Sizes are compared first, as sodium_memcmp reads the same number of bytes from both
        // sides.
        if (again.size() != password.size() || sodium_memcmp(again.data(), password.data(), again.size()) != 0)
            throw std::runtime_error("the passwords differ");
    }
    return password;
}

}  // namespace zavex
