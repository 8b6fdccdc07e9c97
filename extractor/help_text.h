// The extractor's help text, printed for option "h".
#pragma once

namespace zavex {

// Prints the help text on standard output with `pname` as the program's name,
// flushes it and ends the process with exit status 2.
[[noreturn]] void usage(const char* pname);

// --help: the same text, then the long options; ends the process with 0
// once it is written (kExitWriteFailed when it could not be).
[[noreturn]] void long_usage(const char* pname);

}  // namespace zavex
