// Wildcard masks for member names: "*", "?", "[set]", "[!set]" or "[^set]",
// and "\" to take the next byte literally. The whole name must match.
#pragma once
#include <string>

namespace zavex {

// 1 when the name `s` matches the mask `p`, else 0. With `ic` non-zero, 'A'
// to 'Z' match their lower-case forms. Both strings are read up to their
// terminators and no further.
int recmatch(const char* p, const char* s, int ic);

}  // namespace zavex

namespace zavex {

// A mask as typed on the command line, made to match stored names, whose
// folders are separated by "\": every "/" that is neither escaped nor inside
// a bracket set becomes the set "[/\]", so "src/*.txt" selects "src\a.txt".
// Everything else is kept as typed.
std::string mask_for_stored_names(const std::string& typed);

}  // namespace zavex
