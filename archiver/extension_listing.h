// What zavex list -v shows of an archive's extension area.
#pragma once
#include "extraction.h"

namespace zavex {

// Lines on standard output: where the area lies and what each record holds,
// or that the archive has none.
void print_extension_area(const ExtensionArea& area);

}  // namespace zavex
