// Keeping every extracted file below the folder the program runs in.
#pragma once
#include <string>

namespace zavex {

// True when a "\"- or "/"-separated name has a ".." component.
bool has_parent_component(const std::string& name);

// Drops a drive prefix such as "C:" and leading separators, so that the name
// is relative; `stripped` tells whether anything was dropped.
std::string strip_root_prefix(const std::string& name, bool* stripped);

}  // namespace zavex
