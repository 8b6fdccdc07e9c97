/*
 * Splits a file or standard input, read byte by byte, into names at each newline or NUL, dropping
 * empty ones.
 */
#include "name_list.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "unique_file.h"

namespace zavex {

bool read_name_list(const std::string& source, bool null_separated, std::vector<std::string>* names,
                    std::string* error) {
    const bool from_stdin = source == "-";
    UniqueFile opened(from_stdin ? nullptr : std::fopen(source.c_str(), "rb"));
    FILE* in = from_stdin ? stdin : opened.get();
    if (!in) {
        *error = source + ": " + std::strerror(errno);
        return false;
    }
    const int separator = null_separated ? '\0' : '\n';
    std::string name;
    bool stray_nul = false;
    for (int c; (c = std::getc(in)) != EOF;) {
        // The NUL is left out of the name and reading goes on; the call fails only at the end,
        // when names may already have been appended.
        if (c == '\0' && !null_separated) {
            stray_nul = true;
        } else if (c != separator) {
            name += char(c);
        } else if (!name.empty()) {
            names->push_back(name);
            name.clear();
        }
    }
    // The last name may lack its separator: "a\nb" gives both a and b.
    if (!name.empty()) names->push_back(name);
    const bool read_failed = std::ferror(in) != 0;
    const int read_errno = errno;
    if (read_failed) *error = source + ": read failed: " + std::strerror(read_errno);
    else if (stray_nul) *error = source + ": the list holds NUL bytes (use --null for NUL-separated names)";
    return !read_failed && !stray_nul;
}

}  // namespace zavex
