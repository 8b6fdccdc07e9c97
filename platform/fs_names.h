// Stored names use the backslash as directory separator; the file system
// wants the slash.
#pragma once
#include <string>

namespace zavex {

// The stored name with every backslash turned into "/", for file-system calls.
std::string to_native_path(const std::string& stored);

// How zavex shows a stored name in its listings and messages: with "/"
// between folders, so that a name it prints can be given back as a mask.
inline std::string shown_name(const std::string& stored) { return to_native_path(stored); }

}  // namespace zavex
