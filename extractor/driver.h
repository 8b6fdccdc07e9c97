// The extractor program from start to end.
#pragma once

namespace zavex {

extern const char banner0[];
extern const char banner1[];
extern const char banner2[];

// Runs the extractor on the archive appended to the program's own image.
// Returns 0, or kExitMemberNotWritten when a selected member could not be
// written; failures print their message and throw ProgramExit.
int run_extractor(int argc, char** argv);

}  // namespace zavex
