// Names of inputs read from a file or standard input (--files-from), one per
// line or each ended by NUL, as build systems and find -print0 write them.
#pragma once
#include <string>
#include <vector>

namespace zavex {

// Appends the non-empty names of `source` ("-" = standard input) to
// `names`. On failure returns false with the reason in `error`.
bool read_name_list(const std::string& source, bool null_separated, std::vector<std::string>* names,
                    std::string* error);

}  // namespace zavex
