/*
 * Checks and trims member names as plain text, treating both slash styles as separators whatever
 * the platform and never touching the file system.
 */
#include "safe_names.h"

#include <cctype>

namespace zavex {
namespace {
bool is_separator(char c) { return c == '\\' || c == '/'; }
}  // namespace

bool has_parent_component(const std::string& name) {
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !is_separator(name[end])) ++end;
        // Only a component of exactly two dots counts, so "a..b" and "..." pass.
        if (end - start == 2 && name[start] == '.' && name[start + 1] == '.') return true;
        start = end + 1;
    }
    return false;
}

std::string strip_root_prefix(const std::string& name, bool* stripped) {
    size_t start = 0;
    // Repeats because prefixes can be stacked: "C:\D:/a" loses all six leading characters and
    // becomes "a".
    for (;;) {
        if (name.size() >= start + 2 && std::isalpha(static_cast<unsigned char>(name[start])) && name[start + 1] == ':')
            start += 2;
        else if (start < name.size() && is_separator(name[start]))
            ++start;
        else
            break;
    }
    *stripped = start > 0;
    return name.substr(start);
}

}  // namespace zavex
