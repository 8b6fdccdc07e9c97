// A write that fails ends the run: its message names the destination and the
// system's reason, and the exit code is kExitWriteFailed.
#pragma once
#include <string>

namespace zavex {

// Thrown by the code that writes a member when the output refuses its bytes;
// the caller cleans up the output, then reports it with fail_write.
struct OutputWriteError {
    int error;  // errno
};

// Prints "Could not write DESTINATION: REASON" and throws ProgramExit with
// kExitWriteFailed.
[[noreturn]] void fail_write(const std::string& destination, int error);

// Flushes standard output; a failure (now or of an earlier buffered write)
// is reported as above.
void flush_standard_output();

// How messages name standard output.
extern const char kStandardOutputName[];

}  // namespace zavex
