// Forced into every source of the small static extractor, which is built
// against a compact C library with the compiler's C++ headers; those headers
// name one type the compact library spells differently, and the library's
// functions are said to throw no C++ exception (c_library_nothrow.h).
#pragma once
#include <locale.h>
typedef locale_t __locale_t;
#include "c_library_nothrow.h"
