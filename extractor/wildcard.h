// Wildcard masks for member names: "*", "?", "[set]", "[!set]" or "[^set]",
// and "\" to take the next byte literally. The whole name must match.
#pragma once

namespace zavex {

// 1 when the name `s` matches the mask `p`, else 0. With `ic` non-zero, 'A'
// to 'Z' match their lower-case forms. Both strings are read up to their
// terminators and no further.
int recmatch(const char* p, const char* s, int ic);

}  // namespace zavex
