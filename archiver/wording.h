// Counts in messages: "1 file", "2 files".
#pragma once
#include <cstdint>
#include <string>

namespace zavex {

inline std::string counted(uint64_t n, const char* noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

}  // namespace zavex
