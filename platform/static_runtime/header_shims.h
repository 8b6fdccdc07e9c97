// Forced into every source of the small static extractor, which is built
// against a compact C library with the compiler's C++ headers; those headers
// name one type the compact library spells differently.
#pragma once
#include <locale.h>
typedef locale_t __locale_t;
