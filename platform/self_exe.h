// The program's own executable image, where a self-extracting archive lives.
#pragma once
#include <cstdio>

namespace zavex {

// Opens the running program's own image for binary reading, however it was
// started (relative or absolute path, through PATH or a symbolic link).
// Returns null when it cannot be opened.
FILE* open_own_executable();

}  // namespace zavex
