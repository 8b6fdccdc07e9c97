// Ending the program with an exit code after a failure has been reported.
#pragma once

namespace zavex {

// Thrown once a failure's message has been printed; the program's entry
// point turns it into the exit code. Library users (the archiver, fuzzing)
// catch it and go on.
struct ProgramExit {
    int code;
};

}  // namespace zavex
