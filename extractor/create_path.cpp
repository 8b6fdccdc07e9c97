#include "create_path.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs_names.h"
#include "path_beneath.h"

namespace zavex {

namespace {

// Whether the path's last component exists as something other than a
// folder or a link (a file): it counts as there, and the member's file then
// cannot be opened in it.
bool names_a_file(int dir_fd, const std::string& native) {
    std::string last;
    const FolderFd parent(open_parent_beneath(dir_fd, native, false, &last));
    struct stat st;
    return parent.is_open() && !last.empty() && fstatat(parent.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           !S_ISDIR(st.st_mode) && !S_ISLNK(st.st_mode);
}

}  // namespace

uint32_t check_creat_path(int dir_fd, const std::string& path) {
    std::string work = path;
    if (!work.empty() && work.back() == '\\') work.pop_back();
    if (work.empty()) return 0;  // no object has an empty name
    // A leading backslash starts at the root, which is neither tested nor made.
    FolderFd root;
    if (work[0] == '\\') {
        root.reset(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (!root.is_open()) return 0;
        dir_fd = root.get();
        work.erase(0, 1);
    }
    const std::string native = to_native_path(work);
    const FolderFd folder(open_folder_beneath(dir_fd, native, true));
    if (folder.is_open()) return 1;
    return errno == ENOTDIR && names_a_file(dir_fd, native) ? 1 : 0;
}

}  // namespace zavex
