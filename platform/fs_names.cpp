/*
 * Swaps separators byte for byte in a copy, so the length stays the same.
 */
#include "fs_names.h"

#include <algorithm>

namespace zavex {

std::string to_native_path(const std::string& stored) {
    std::string native = stored;
    std::replace(native.begin(), native.end(), '\\', '/');
    return native;
}

}  // namespace zavex
