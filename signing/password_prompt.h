// Passwords for secret keys: typed at the terminal without echo, or read as
// one line from standard input when that is not a terminal (scripts).
#pragma once
#include "secure_bytes.h"

namespace zavex {

// Throws std::runtime_error when no password comes. `confirm`: at a
// terminal the password is asked for twice and must match.
SecureBytes read_password(const char* prompt, bool confirm);

}  // namespace zavex
