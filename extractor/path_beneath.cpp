#include "path_beneath.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>

namespace zavex {
namespace {

// openat2 and its resolve flags, declared here: the static program's C
// library may have neither a wrapper nor the kernel header.
#ifndef SYS_openat2
#define SYS_openat2 437
#endif
struct OpenHow {
    uint64_t flags;
    uint64_t mode;
    uint64_t resolve;
};
constexpr uint64_t kResolveNoSymlinks = 0x04;
constexpr uint64_t kResolveBeneath = 0x08;

constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// Cleared once the kernel turns openat2 down as unknown.
std::atomic<bool> openat2_available{true};

// The outcome of openat2, or -2 when it cannot tell (not there, refused by a
// filter, or a rename race that it asks to retry).
int try_openat2(int base_fd, const std::string& native_dir) {
    if (!openat2_available.load(std::memory_order_relaxed)) return -2;
    OpenHow how{uint64_t(O_PATH | O_DIRECTORY | O_CLOEXEC), 0, kResolveBeneath | kResolveNoSymlinks};
    const std::string name = native_dir.empty() ? "." : native_dir;
    const long fd = syscall(SYS_openat2, base_fd, name.c_str(), &how, sizeof how);
    if (fd >= 0) return int(fd);
    if (errno == ENOSYS || errno == E2BIG || errno == EINVAL) openat2_available.store(false);
    const bool decided = errno == ELOOP || errno == ENOTDIR || errno == EXDEV || errno == ENOENT || errno == EACCES;
    return decided ? -1 : -2;
}

// Why `name` in `dir` could not be opened as a folder without following it:
// O_NOFOLLOW | O_DIRECTORY on a link gives ENOTDIR, which is made ELOOP.
int reason_for(int dir, const char* name, int error) {
    struct stat st;
    if (error == ENOTDIR && fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) return ELOOP;
    return error;
}

// The next component of `path` from `*at` ("" at the end), passing over
// empty ones from doubled slashes.
std::string next_component(const std::string& path, size_t* at) {
    while (*at < path.size() && path[*at] == '/') ++*at;
    const size_t start = *at;
    while (*at < path.size() && path[*at] != '/') ++*at;
    return path.substr(start, *at - start);
}

// Opens (and with `create_missing` makes) one component below `dir`.
int open_component(int dir, const std::string& name, bool create_missing) {
    int fd = openat(dir, name.c_str(), kFolderFlags);
    if (fd < 0 && errno == ENOENT && create_missing) {
        if (mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) return -1;
        fd = openat(dir, name.c_str(), kFolderFlags);
    }
    if (fd < 0) errno = reason_for(dir, name.c_str(), errno);
    return fd;
}

}  // namespace

void FolderFd::reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

int walk_folder_beneath(int base_fd, const std::string& native_dir, bool create_missing) {
    if (!native_dir.empty() && native_dir[0] == '/') {
        errno = EXDEV;
        return -1;
    }
    FolderFd current(openat(base_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!current.is_open()) return -1;
    size_t at = 0;
    for (std::string name; !(name = next_component(native_dir, &at)).empty();) {
        if (name == ".") continue;
        if (name == "..") {
            errno = EXDEV;
            return -1;
        }
        const int fd = open_component(current.get(), name, create_missing);
        if (fd < 0) return -1;
        current.reset(fd);
    }
    return current.release();
}

int open_folder_beneath(int base_fd, const std::string& native_dir, bool create_missing) {
    const int fd = try_openat2(base_fd, native_dir);
    if (fd >= 0) return fd;
    // A missing folder is made by the walk, which also settles every case
    // that openat2 could not.
    if (fd == -1 && !(errno == ENOENT && create_missing)) return -1;
    return walk_folder_beneath(base_fd, native_dir, create_missing);
}

int open_parent_beneath(int base_fd, const std::string& native_path, bool create_missing, std::string* last) {
    const size_t slash = native_path.rfind('/');
    *last = slash == std::string::npos ? native_path : native_path.substr(slash + 1);
    return open_folder_beneath(base_fd, slash == std::string::npos ? "" : native_path.substr(0, slash),
                               create_missing);
}

}  // namespace zavex
