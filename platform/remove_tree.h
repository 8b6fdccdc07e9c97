// Removing a folder with everything in it, safe to call from a signal
// handler (only system calls, no allocation, no stdio).
#pragma once

namespace zavex {

// Removes `name` in the folder `dir_fd` (or AT_FDCWD): a file or link at
// once, a folder with its contents first. No symbolic link is followed.
// Returns whether the name is gone.
bool remove_tree_at(int dir_fd, const char* name);

}  // namespace zavex
