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

mode_t new_file_mode() {
    // The umask is read once: reading it means setting it, and it does not
    // change while the program runs.
    static const mode_t mode = [] {
        const mode_t mask = umask(0);
        umask(mask);
        return 0666 & ~mask;
    }();
    return mode;
}

bool set_file_stamp(int fd, time_t modification_time, uint32_t attrib) {
    struct stat st;
    if (fstat(fd, &st) != 0) return false;
    if (modification_time != time_t(-1)) {
        timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_sec = modification_time;
        times[1].tv_nsec = 0;
        futimens(fd, times);
    }
    const mode_t mode = extracted_mode(attrib, st.st_mode);
    if (mode != (st.st_mode & 07777)) fchmod(fd, mode);
    return true;
}

}  // namespace zavex
