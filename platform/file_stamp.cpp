#include "file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "archive_format.h"

namespace zavex {

mode_t extracted_mode(uint32_t attrib, mode_t base_mode) {
    mode_t mode = base_mode & 0777;  // never a set-ID or sticky bit
    if (attrib & format::kAttribReadOnly) mode &= ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH);
    if (attrib & format::kAttribExecutable) mode |= (mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2;
    if (attrib & format::kAttribPrivate) mode &= ~mode_t(S_IRWXG | S_IRWXO);
    return mode;
}

namespace {

// The umask is read once: reading it means setting it, and it does not
// change while the program runs.
mode_t creation_mask() {
    static const mode_t mask = [] {
        const mode_t m = umask(0);
        umask(m);
        return m;
    }();
    return mask;
}

}  // namespace

mode_t new_file_mode() { return 0666 & ~creation_mask(); }

bool created_with_exact_mode(mode_t mode) { return (mode & ~creation_mask()) == mode; }

mode_t masked_mode(mode_t mode) { return mode & 0777 & ~creation_mask(); }

bool set_file_time(int fd, time_t modification_time, long nanoseconds) {
    if (modification_time == time_t(-1) && nanoseconds == 0) return true;
    timespec times[2];
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = modification_time;
    times[1].tv_nsec = nanoseconds;
    return futimens(fd, times) == 0;
}

}  // namespace zavex
