// The command an archive stores to run after extraction: how it is shown,
// and running it.
#pragma once
#include <string>
#include <vector>

namespace zavex {

// The words as one line for a terminal: separated by spaces, a word that
// holds a space, a quote or a backslash (or none at all) in single quotes,
// control bytes as "\xHH".
std::string shown_command(const std::vector<std::string>& words);
// One word of it so shown.
std::string shown_word(const std::string& word);

// Runs `words` (the program first) in the folder `folder` (a descriptor)
// with this process's standard streams. The program is taken as given:
// a relative name is relative to that folder, and PATH is never searched.
// Returns its exit status, or 128 + the signal that ended it; when it cannot
// be started, the result is 127 (not found) or 126 and `start_error` says
// why (else it is 0).
int run_stored_command(const std::vector<std::string>& words, int folder, int* start_error);

}  // namespace zavex
