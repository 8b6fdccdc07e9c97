// Giving an extracted file its stored modification time and attributes.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "archive_format.h"

namespace zavex {

using format::kAttribReadOnly;

// Sets the file's modification time (its access time stays) and applies the
// read-only attribute bit by removing every write permission. Other attribute
// bits have no meaning here. When the file's present information cannot be
// read, nothing is changed and false is returned.
bool set_file_stamp(const std::string& native_path, time_t modification_time, uint32_t attrib);

}  // namespace zavex
