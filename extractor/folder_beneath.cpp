/*
 * Walks a relative path one component at a time, holding one open folder and opening the next
 * relative to it. O_NOFOLLOW covers just the last component of a path, so passing a single
 * component per call extends it to the whole path.
 */
#include "folder_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace zavex {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The next component of `native_dir` at or after `at`; "" at the end.
std::string next_component(const std::string& native_dir, size_t* at) {
    while (*at < native_dir.size() && native_dir[*at] == '/') ++*at;
    const size_t end = std::min(native_dir.find('/', *at), native_dir.size());
    std::string part = native_dir.substr(*at, end - *at);
    *at = end;
    return part;
}

}  // namespace

int open_folder_beneath(int dir_fd, const std::string& native_dir, bool create) {
    // A descriptor of its own, so that the loop can close each folder it leaves without closing
    // the caller's `dir_fd`.
    int fd = openat(dir_fd, ".", kFolderFlags);
    size_t at = 0;
    for (std::string part; fd >= 0 && !(part = next_component(native_dir, &at)).empty();) {
        if (part == ".") continue;
        int next = -1;
        if (part == "..") {
            errno = EINVAL;
        } else {
            next = openat(fd, part.c_str(), kFolderFlags);
            // EEXIST counts as made: if something else created the name meanwhile, the second open
            // still rejects a link or a non-folder.
            if (next < 0 && errno == ENOENT && create && (mkdirat(fd, part.c_str(), 0777) == 0 || errno == EEXIST))
                next = openat(fd, part.c_str(), kFolderFlags);
        }
        const int saved = errno;
        close(fd);
        errno = saved;
        fd = next;
    }
    return fd;
}

}  // namespace zavex
