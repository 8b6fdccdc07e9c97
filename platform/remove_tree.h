// Removing a folder with everything in it, safe to call from a signal
// handler (only system calls, no allocation, no stdio).
#pragma once

namespace zavex {

// Removes `name` in the folder `dir_fd` (or AT_FDCWD): a file or link at
// once, a folder with its contents first. No symbolic link is followed.
// Returns whether the name is gone.
bool remove_tree_at(int dir_fd, const char* name);

// Calls `visit(context, name)` for each name in the folder open at `fd`
// but "." and "..", from its start; returns how many of the calls returned
// true, or -1 when the folder could not be read. Signal-safe too.
long for_each_name(int fd, bool (*visit)(void* context, const char* name), void* context);

}  // namespace zavex
