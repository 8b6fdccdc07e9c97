// Giving an extracted file its stored modification time and attributes.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <ctime>

#include "archive_format.h"

namespace zavex {

// The permission bits a file of mode `base_mode` gets from the attribute
// word: the read-only bit removes every write bit, the executable bit adds
// an execute bit wherever a read bit is, the private bit removes every group
// and other bit. A new file's base mode is 0666 less the umask. Set-user-ID,
// set-group-ID and sticky bits of the base are dropped.
mode_t extracted_mode(uint32_t attrib, mode_t base_mode);

// 0666 less the process's umask (read without changing it for good).
mode_t new_file_mode();
// Whether a file created with `mode` gets exactly that mode, the umask
// taking nothing away.
bool created_with_exact_mode(mode_t mode);

// The permission bits `mode` less the umask: the mode a file or folder gets
// from the archive's metadata record, as for a user who is not root.
mode_t masked_mode(mode_t mode);

// Sets the modification time of the open file `fd`; its access time stays.
// Its permissions are set when it is opened (extracted_mode()).
bool set_file_time(int fd, time_t modification_time, long nanoseconds = 0);

}  // namespace zavex
