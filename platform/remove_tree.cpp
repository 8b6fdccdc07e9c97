/*
 * Removes a tree by mutual recursion: remove_tree_at() lists a folder through for_each_name(),
 * whose callback calls remove_tree_at() for each name found. Every level of nesting keeps one
 * descriptor open and a 1024-byte buffer on the stack while its contents are removed.
 */
#include "remove_tree.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zavex {
namespace {

// The kernel's directory record, as getdents64 fills it.
struct DirRecord {
    uint64_t inode;
    int64_t offset;
    unsigned short length;
    unsigned char type;
    char name[1];
};

bool is_dot_or_dot_dot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

bool remove_named(void* dir_fd, const char* name) { return remove_tree_at(*static_cast<int*>(dir_fd), name); }

}  // namespace

long for_each_name(int fd, bool (*visit)(void* context, const char* name), void* context) {
    alignas(8) char buffer[1024];
    long counted = 0;
    // The descriptor keeps its place between passes, so without this a second pass would start at
    // the end and find nothing.
    if (lseek(fd, 0, SEEK_SET) != 0) return -1;
    for (;;) {
        const long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
        if (n < 0) return errno == EINTR ? counted : -1;
        if (n == 0) return counted;
        for (long at = 0; at < n;) {
            const DirRecord* record = reinterpret_cast<const DirRecord*>(buffer + at);
            at += record->length;
            const char* name = buffer + (at - record->length) + offsetof(DirRecord, name);
            if (!is_dot_or_dot_dot(name) && visit(context, name)) ++counted;
        }
    }
}

bool remove_tree_at(int dir_fd, const char* name) {
    if (unlinkat(dir_fd, name, 0) == 0 || errno == ENOENT) return true;
    // Linux answers EISDIR when asked to unlink a folder, POSIX names EPERM. EPERM can also mean
    // that a file may not be removed; O_DIRECTORY then makes the open below fail.
    if (errno != EISDIR && errno != EPERM) return false;
    int fd = openat(dir_fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return false;
    // Names removed while the folder is read may hide others from the same
    // pass: passes go on until one removes nothing.
    while (for_each_name(fd, remove_named, &fd) > 0) {
    }
    close(fd);
    return unlinkat(dir_fd, name, AT_REMOVEDIR) == 0 || errno == ENOENT;
}

}  // namespace zavex
