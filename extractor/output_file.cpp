#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

#include "file_stamp.h"
#include "interrupt_cleanup.h"

namespace zavex {
namespace {

// Random bytes from the kernel, or from /dev/urandom where it has no
// getrandom (the static program's C library may lack the wrapper).
bool random_bytes(unsigned char* out, size_t n) {
    const long got = syscall(SYS_getrandom, out, n, 0);
    if (got == long(n)) return true;
    const int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read_all = read(fd, out, n) == ssize_t(n);
    close(fd);
    return read_all;
}

// A name in the folder `dir_fd` that nothing else uses, created for writing.
int create_temporary(int dir_fd, std::string* temp) {
    return make_temporary(temp, [dir_fd](const std::string& name) {
        return openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0600);
    });
}

// When root replaces a file, the new file gets the old one's owner and group.
bool take_owner_of(int fd, const struct stat& old) {
    struct stat now;
    if (geteuid() != 0 || fstat(fd, &now) != 0) return true;
    if (now.st_uid == old.st_uid && now.st_gid == old.st_gid) return true;
    return fchown(fd, old.st_uid, old.st_gid) == 0;
}

}  // namespace

int make_temporary(std::string* temp, const std::function<int(const std::string&)>& make) {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned char random[8];
        if (!random_bytes(random, sizeof random)) return -1;
        std::string name = ".zavex-";
        for (const unsigned char r : random) name += kLetters[r % (sizeof kLetters - 1)];
        const int result = make(name);
        if (result >= 0 || errno != EEXIST) {
            *temp = name;
            return result;
        }
    }
    return -1;
}

bool OutputFile::open(int dir_fd, const std::string& native_path, bool replacing, uint32_t attrib) {
    install_interrupt_cleanup();
    dir_fd_ = dir_fd;
    final_path_ = native_path;
    temp_path_.clear();
    const bool opened = replacing ? open_replacement(native_path, attrib) : open_new(native_path, attrib);
    if (!opened) {
        // Nothing of this run's own is there to remove: whatever has the
        // name (a pipe, a link, a read-only file) stays as it was.
        dir_fd_ = -1;
        return false;
    }
    remove_on_interrupt(dir_fd_, working_name().c_str());
    return true;
}

bool OutputFile::open_new(const std::string& native_path, uint32_t attrib) {
    // Only a new file: a dangling link is not followed to create one wherever
    // it points.
    const mode_t mode = extracted_mode(attrib, new_file_mode());
    const int fd =
        openat(dir_fd_, native_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // Only a umask that takes an execute bit but leaves its read bit needs
    // the mode set again.
    stream_ = created_with_exact_mode(mode) || fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (stream_) return true;
    const int error = errno;
    close(fd);
    unlinkat(dir_fd_, native_path.c_str(), 0);
    errno = error;
    return false;
}

bool OutputFile::open_replacement(const std::string& native_path, uint32_t attrib) {
    // The existing name is only looked at, never opened or followed: only a
    // regular file is replaced, and only one this process may write.
    struct stat st;
    if (fstatat(dir_fd_, native_path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EEXIST;  // something other than a file has the name
        return false;
    }
    if (faccessat(dir_fd_, native_path.c_str(), W_OK, AT_EACCESS) != 0) return false;

    std::string temp;
    const int fd = create_temporary(dir_fd_, &temp);
    if (fd < 0) return false;
    const bool ready = take_owner_of(fd, st) && fchmod(fd, extracted_mode(attrib, st.st_mode)) == 0;
    stream_ = ready ? fdopen(fd, "wb") : nullptr;
    if (!stream_) {
        const int error = errno;
        close(fd);
        unlinkat(dir_fd_, temp.c_str(), 0);
        errno = error;
        return false;
    }
    temp_path_ = temp;
    return true;
}

void OutputFile::close_quietly() {
    if (stream_) std::fclose(stream_);
    stream_ = nullptr;
}

void OutputFile::forget() {
    forget_removal_on_interrupt();
    dir_fd_ = -1;
}

void OutputFile::discard() {
    if (dir_fd_ == -1) return;
    const int saved = errno;
    close_quietly();
    unlinkat(dir_fd_, working_name().c_str(), 0);
    forget();
    errno = saved;
}

bool OutputFile::commit(time_t modification_time) {
    const bool replacing = !temp_path_.empty();
    int error = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) error = errno ? errno : EIO;
    if (!error) set_file_time(fileno(stream_), modification_time);
    // A replacement reaches the disk before it takes the old file's place.
    if (!error && replacing && fsync(fileno(stream_)) != 0) error = errno;
    if (std::fclose(stream_) != 0 && !error) error = errno;
    stream_ = nullptr;
    if (!error && replacing && renameat(dir_fd_, temp_path_.c_str(), dir_fd_, final_path_.c_str()) != 0)
        error = errno;
    if (error) {
        errno = error;
        discard();
        return false;
    }
    forget();
    return true;
}

}  // namespace zavex
