// Giving an extracted file its stored modification time and attributes.
#pragma once
#include <cstdint>
#include <ctime>

namespace zavex {

// Sets the modification time of the open file `fd` (its access time stays)
// and applies the read-only attribute bit by removing every write
// permission. Other attribute bits have no meaning here. When the file's
// present information cannot be read, nothing is changed and false is
// returned.
bool set_file_stamp(int fd, time_t modification_time, uint32_t attrib);

}  // namespace zavex
