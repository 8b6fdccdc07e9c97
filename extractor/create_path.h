// Creating the destination directory of a member.
#pragma once
#include <cstdint>
#include <string>

namespace zavex {

// Makes sure the directory named by a stored directory path ("a\b\", with
// backslashes, as a rule ending in one) exists: the first missing component
// and every one after it are created in order, one at a time. Returns 1 when
// the directory exists or has been created (also when the name exists as a
// file), 0 when a component could not be created or is a symbolic link (no
// link is followed: see open_folder_beneath); the components created before
// it stay. Relative paths are taken from the folder `dir_fd` (AT_FDCWD: the
// current folder).
uint32_t check_creat_path(int dir_fd, const std::string& path);

}  // namespace zavex
