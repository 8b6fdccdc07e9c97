// Stored names use the backslash as directory separator; the file system
// wants the slash.
#pragma once
#include <string>

namespace zavex {

// The stored name with every backslash turned into "/", for file-system calls.
std::string to_native_path(const std::string& stored);

}  // namespace zavex
