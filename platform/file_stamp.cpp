#include "file_stamp.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "archive_format.h"

namespace zavex {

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
    if (attrib & format::kAttribReadOnly) fchmod(fd, st.st_mode & 07777 & ~mode_t(S_IWUSR | S_IWGRP | S_IWOTH));
    return true;
}

}  // namespace zavex
