/*
 * Tries the kernel's link to the running image first, then argv0 as a path, then a walk along
 * PATH, and returns the first candidate that passes its check.
 */
#include "self_exe.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace zavex {
namespace {

const char kProcSelf[] = "/proc/self/exe";

bool readable(const std::string& path) { return access(path.c_str(), R_OK) == 0; }

// Folders usually carry execute permission too, so the regular-file test keeps a folder of the
// same name from ending the search.
bool executable_file(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

std::string search_path(const std::string& name) {
    std::string path;
    if (const char* env = std::getenv("PATH")) {
        path = env;
    } else {
        char fallback[256] = "";
        if (confstr(_CS_PATH, fallback, sizeof fallback) > 0) path = fallback;
    }
    size_t start = 0;
    // The "<=" keeps an empty last entry: for "/bin:" (size 5) start becomes 5 and one more pass
    // tries the current folder; then start is 6 and the loop ends.
    while (start <= path.size()) {
        size_t end = path.find(':', start);
        if (end == std::string::npos) end = path.size();
        const std::string dir = path.substr(start, end - start);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;  // an empty entry is the current folder
        if (executable_file(candidate)) return candidate;
        start = end + 1;
    }
    return "";
}

}  // namespace

std::string own_executable_path(const char* argv0) {
    if (readable(kProcSelf)) return kProcSelf;
    if (!argv0 || !*argv0) return "";
    const std::string name = argv0;
    if (name.find('/') != std::string::npos) return readable(name) ? name : "";
    return search_path(name);
}

}  // namespace zavex
