// The extractor program from start to end.
#pragma once

namespace zavex {

// Runs the extractor on the archive appended to the program's own image.
// Returns 0, or kExitMemberNotWritten when a selected member could not be
// written; failures are thrown as Failure.
int run_extractor(int argc, char** argv);

}  // namespace zavex
