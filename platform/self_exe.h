// The program's own executable image, where a self-extracting archive lives.
#pragma once
#include <string>

namespace zavex {

// The path that opens the running program's own image, however it was
// started (relative or absolute path, through PATH or a symbolic link):
// "/proc/self/exe" where it can be opened; else, where /proc is missing (a
// minimal chroot), `argv0` when it holds a "/", or the first executable
// regular file of that name along PATH, searched as a shell does (without
// PATH, the system's default search path). "" when none is found.
std::string own_executable_path(const char* argv0);

}  // namespace zavex
