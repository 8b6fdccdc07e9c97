#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "file_stamp.h"
#include "interrupt_cleanup.h"

namespace zavex {
namespace {

// A name beside `native_path` that nothing else uses, created for writing.
// It is short: the file's own name may already be as long as a folder allows.
int create_temporary(int dir_fd, const std::string& native_path, std::string* temp) {
    const size_t slash = native_path.rfind('/');
    const std::string folder = native_path.substr(0, slash == std::string::npos ? 0 : slash + 1);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned long seed = (unsigned long)getpid() * 2654435761u ^ (unsigned long)time(nullptr);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = folder + ".zavex-";
        for (int i = 0; i < 6; ++i) {
            seed = seed * 6364136223846793005u + 1442695040888963407u;
            name += kLetters[(seed >> 33) % (sizeof kLetters - 1)];
        }
        const int fd = openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST) {
            *temp = name;
            return fd;
        }
    }
    return -1;
}

}  // namespace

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
    const int fd = openat(dir_fd_, native_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) return false;
    stream_ = fchmod(fd, mode) == 0 ? fdopen(fd, "wb") : nullptr;
    if (stream_) return true;
    const int error = errno;
    close(fd);
    unlinkat(dir_fd_, native_path.c_str(), 0);
    errno = error;
    return false;
}

bool OutputFile::open_replacement(const std::string& native_path, uint32_t attrib) {
    // Not blocking: a pipe without a reader must not hang the run.
    const int existing = openat(dir_fd_, native_path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat st;
    if (existing < 0) return false;
    const bool regular = fstat(existing, &st) == 0 && S_ISREG(st.st_mode);
    close(existing);
    if (!regular) {
        errno = EEXIST;  // something other than a file has the name
        return false;
    }

    std::string temp;
    const int fd = create_temporary(dir_fd_, native_path, &temp);
    if (fd < 0) return false;
    stream_ = fchmod(fd, extracted_mode(attrib, st.st_mode)) == 0 ? fdopen(fd, "wb") : nullptr;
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

bool OutputFile::commit(time_t modification_time, uint32_t attrib) {
    const bool replacing = !temp_path_.empty();
    int error = 0;
    if (std::fflush(stream_) != 0 || std::ferror(stream_)) error = errno ? errno : EIO;
    if (!error) set_file_stamp(fileno(stream_), modification_time, attrib);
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
