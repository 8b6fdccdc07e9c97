/*
 * Finds a path that opens the running program's image, trying the link in /proc first, then
 * `argv0`, and a search along PATH only when `argv0` holds no slash.
 */
#include "self_exe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zavex {
namespace {

const char kProcSelf[] = "/proc/self/exe";

bool readable(const char* path) { return access(path, R_OK) == 0; }

bool executable_file(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

std::string search_path(const char* name) {
    const char* path = std::getenv("PATH");
    char fallback[256] = "";
    if (!path) {
        // confstr returns 0 when it has no value to give; the list is then empty, and the loop
        // below tries the current folder alone.
        if (confstr(_CS_PATH, fallback, sizeof fallback) == 0) fallback[0] = '\0';
        path = fallback;
    }
    for (const char* dir = path;; ++dir) {
        // For "/bin::/opt" and the name "x" this tries "/bin/x", "./x" and "/opt/x". `dir` is left
        // on the colon, and the loop's increment steps past it.
        const char* end = std::strchr(dir, ':');
        const size_t length = end ? size_t(end - dir) : std::strlen(dir);
        // An empty entry is the current folder.
        std::string candidate = length == 0 ? std::string(".") : std::string(dir, length);
        candidate += '/';
        candidate += name;
        if (executable_file(candidate.c_str())) return candidate;
        if (!end) return "";
        dir = end;
    }
}

}  // namespace

std::string own_executable_path(const char* argv0) {
    if (readable(kProcSelf)) return kProcSelf;
    if (!argv0 || !*argv0) return "";
    if (std::strchr(argv0, '/')) return readable(argv0) ? argv0 : "";
    return search_path(argv0);
}

}  // namespace zavex
