// Ending the program with an exit code after a failure has been reported.
#pragma once

namespace zavex {

// Thrown once a failure's message has been printed; the program's entry
// point turns it into the exit code. Library users (the archiver, fuzzing)
// catch it and go on.
struct ProgramExit {
    int code;
};

// Exit codes of the extractor program beyond those of the format's failures.
// A write to a file or to standard output failed; the run ended there.
constexpr int kExitWriteFailed = 74;
// The run went on to its end, but a selected member could not be written:
// its folder or file could not be created, or its name was unsafe.
constexpr int kExitMemberNotWritten = 73;

}  // namespace zavex
