#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "file_metadata.h"
#include "file_stamp.h"
#include "interrupt_cleanup.h"

namespace zavex {
namespace {

// FNV-1a, 64 bits: the same name gives the same temporary name in every run.
uint64_t name_hash(const std::string& name) {
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    return hash;
}

// When root replaces a file, the new file gets the old one's owner and group.
bool take_owner_of(int fd, const struct stat& old) {
    struct stat now;
    if (geteuid() != 0 || fstat(fd, &now) != 0) return true;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return true;
    return fchown(fd, old.st_uid, old.st_gid) == 0;
}

// Renames `from` to `to` in `dir_fd` unless `to` exists. Where the file
// system cannot rename so, a hard link takes the name instead (it too fails
// on an existing name); only where neither works is the name taken by a
// plain rename, just after it was seen to be free.
bool rename_unless_taken(int dir_fd, const char* from, const char* to) {
#ifdef SYS_renameat2
    if (syscall(SYS_renameat2, dir_fd, from, dir_fd, to, 1u /* RENAME_NOREPLACE */) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    if (linkat(dir_fd, from, dir_fd, to, 0) == 0) {
        unlinkat(dir_fd, from, 0);
        return true;
    }
    if (errno == EEXIST) return false;
    struct stat st;
    if (fstatat(dir_fd, to, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return renameat(dir_fd, from, dir_fd, to) == 0;
}

// Whether a file opened without a name can be given one: through its
// descriptor (root), or through /proc/self/fd.
bool unnamed_files_can_be_linked() {
    static const bool can = geteuid() == 0 || access("/proc/self/fd", X_OK) == 0;
    return can;
}

// Gives the unnamed open file `fd` the name `name` in `dir_fd`, unless
// something has that name.
bool link_unnamed(int fd, int dir_fd, const char* name) {
    if (linkat(fd, "", dir_fd, name, AT_EMPTY_PATH) == 0) return true;
    if (errno != ENOENT && errno != EPERM) return false;  // not allowed without a privilege
    char through_proc[40];
    std::snprintf(through_proc, sizeof through_proc, "/proc/self/fd/%d", fd);
    return linkat(AT_FDCWD, through_proc, dir_fd, name, AT_SYMLINK_FOLLOW) == 0;
}

}  // namespace

std::string temporary_name(const std::string& leaf, unsigned attempt) {
    char name[40];
    std::snprintf(name, sizeof name, attempt > 0 ? ".zavex-%016llx-%u" : ".zavex-%016llx",
                  static_cast<unsigned long long>(name_hash(leaf)), attempt);
    return name;
}

bool write_fully(int fd, const void* data, size_t size) {
    const char* at = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, at, size);
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        at += n;
        size -= size_t(n);
    }
    return true;
}

bool OutputFile::open(int dir_fd, const std::string& native_path, bool replacing, uint32_t attrib,
                      const format::FileStamp* stamp, bool unnamed_only) {
    if (!unnamed_only) install_interrupt_cleanup();
    dir_fd_ = dir_fd;
    final_path_ = native_path;
    temp_path_.clear();
    names_taken_.clear();
    replacing_ = replacing;
    unnamed_ = false;
    const bool opened =
        replacing ? open_replacement(native_path, attrib, stamp) : open_new(attrib, stamp, unnamed_only);
    if (!opened) {
        // Nothing of this run's own is there to remove: whatever has the
        // name (a pipe, a link, a read-only file) stays as it was.
        dir_fd_ = -1;
        return false;
    }
    return true;
}

bool OutputFile::open_new(uint32_t attrib, const format::FileStamp* stamp, bool unnamed_only) {
    // Only a new file: its plan found the name free, and the file takes it
    // in the end only if it still is.
    const mode_t mode = stamp ? stamped_mode(*stamp) : extracted_mode(attrib, new_file_mode());
    // Only a umask that takes an execute bit but leaves its read bit needs
    // the mode set again.
    const bool exact_mode = created_with_exact_mode(mode);
    // An unnamed file leaves nothing behind when the run is killed; only a
    // replacement (or a named new file) meets what a killed run left, and
    // make_temporary reports it then.
    if (unnamed_files_can_be_linked()) {
        const int fd = openat(dir_fd_, ".", O_WRONLY | O_TMPFILE | O_NOCTTY | O_CLOEXEC, mode);
        if (fd >= 0) {
            unnamed_ = true;
            return take_file(fd, !exact_mode, mode, nullptr);
        }
        // Where the file system has no unnamed files, a named one serves.
        if (unnamed_only || (errno != EOPNOTSUPP && errno != EISDIR)) return false;
    }
    if (unnamed_only) return false;
    return open_temporary(mode, exact_mode, nullptr);
}

bool OutputFile::open_replacement(const std::string& native_path, uint32_t attrib,
                                  const format::FileStamp* stamp) {
    // The existing name is only looked at, never opened or followed: only a
    // regular file is replaced, and only one this process may write.
    struct stat st;
    if (fstatat(dir_fd_, native_path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EEXIST;  // something other than a file has the name
        return false;
    }
    if (faccessat(dir_fd_, native_path.c_str(), W_OK, AT_EACCESS) != 0) return false;
    return open_temporary(stamp ? stamped_mode(*stamp) : extracted_mode(attrib, st.st_mode), false, &st);
}

// Creates the temporary file beside the final name, private until it has
// `mode` (and, replacing `replaced` as root, its owner).
bool OutputFile::open_temporary(mode_t mode, bool exact_mode, const struct stat* replaced) {
    std::string temp;
    const int fd = make_temporary(final_path_, &temp, &names_taken_, [&](const char* name) {
        return openat(dir_fd_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC,
                      exact_mode ? mode : 0600);
    });
    if (fd < 0) return false;
    temp_path_ = temp;
    remove_on_interrupt(dir_fd_, temp.c_str());
    return take_file(fd, !exact_mode, mode, replaced);
}

// Keeps the new file `fd`, which gets `mode` first when `set_mode`; on
// failure the file is gone again.
bool OutputFile::take_file(int fd, bool set_mode, mode_t mode, const struct stat* replaced) {
    if ((!replaced || take_owner_of(fd, *replaced)) && (!set_mode || fchmod(fd, mode) == 0)) {
        fd_ = fd;
        return true;
    }
    const int error = errno;
    close(fd);
    if (!unnamed_) {
        unlinkat(dir_fd_, temp_path_.c_str(), 0);
        forget_removal_on_interrupt();
    }
    errno = error;
    return false;
}

void OutputFile::close_quietly() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void OutputFile::forget() {
    if (!unnamed_) forget_removal_on_interrupt();  // an unnamed file was never registered
    dir_fd_ = -1;
}

void OutputFile::discard() {
    if (dir_fd_ == -1) return;
    const int saved = errno;
    close_quietly();
    if (!unnamed_) unlinkat(dir_fd_, temp_path_.c_str(), 0);  // an unnamed file goes with its descriptor
    forget();
    errno = saved;
}

bool OutputFile::commit(time_t modification_time, long nanoseconds) {
    int error = 0;
    set_file_time(fd_, modification_time, nanoseconds);
    // A replacement reaches the disk before it takes the old file's place.
    if (replacing_ && fsync(fd_) != 0) error = errno;
    // An unnamed file is linked while it is open; it takes the name only if
    // nothing has it.
    const bool linked = !error && unnamed_ && link_unnamed(fd_, dir_fd_, final_path_.c_str());
    if (!error && unnamed_ && !linked) error = errno;
    if (close(fd_) != 0 && !error) error = errno;
    fd_ = -1;
    if (!error && !unnamed_) {
        const bool moved = replacing_ ? renameat(dir_fd_, temp_path_.c_str(), dir_fd_, final_path_.c_str()) == 0
                                      : rename_unless_taken(dir_fd_, temp_path_.c_str(), final_path_.c_str());
        if (!moved) error = errno;
    }
    if (error) {
        if (linked) unlinkat(dir_fd_, final_path_.c_str(), 0);  // ours, but its closing failed
        errno = error;
        discard();
        return false;
    }
    forget();
    return true;
}

}  // namespace zavex
