// Reaching a folder beneath the destination without following links: the
// links and folders a run makes after its members (empty folders, link
// members) go through this one walk, so that no link already in the
// destination, and none the run made, ever leads them elsewhere.
#pragma once
#include <string>

namespace zavex {

// Opens the folder `native_dir` ("a/b", "/" separated, relative to the
// folder `dir_fd`) one component at a time, never following a symbolic link
// and never going up (".." fails). With `create`, missing components are
// made. An empty name opens `dir_fd`'s folder itself. Returns a descriptor
// the caller closes, or -1 with errno set.
int open_folder_beneath(int dir_fd, const std::string& native_dir, bool create);

}  // namespace zavex
