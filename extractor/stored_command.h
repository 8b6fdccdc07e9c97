// The command an archive stores to run after extraction: how it is shown.
#pragma once
#include <string>
#include <vector>

namespace zavex {

// The words as one line for a terminal: separated by spaces, a word that
// holds a space, a quote or a backslash (or none at all) in single quotes,
// control bytes as "\xHH".
std::string shown_command(const std::vector<std::string>& words);

}  // namespace zavex
