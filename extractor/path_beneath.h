// Reaching a member's folder beneath the destination folder without ever
// following a symbolic link: a link that someone planted (or swaps in while
// the run goes on) must not lead a file outside the destination.
#pragma once
#include <memory>
#include <string>

namespace zavex {

// An open folder descriptor, closed with the object (-1: none).
class FolderFd {
public:
    FolderFd() = default;
    explicit FolderFd(int fd) : fd_(fd) {}
    ~FolderFd() { reset(); }
    FolderFd(const FolderFd&) = delete;
    FolderFd& operator=(const FolderFd&) = delete;
    int get() const { return fd_; }
    bool is_open() const { return fd_ >= 0; }
    void reset(int fd = -1);
    // Hands the descriptor over to the caller.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// The folder the last member planned went into, kept open for the members
// after it in the same folder: members come folder by folder, and opening
// the folder again beneath the destination costs a call or more a member.
struct PlannedFolder {
    std::string native_dir;
    std::shared_ptr<FolderFd> folder;
};

// Opens the folder `native_dir` ("a/b": relative, "/"-separated; "" or "."
// is `base_fd` itself) beneath the folder `base_fd` (or AT_FDCWD), following
// no symbolic link in any component. With `create_missing`, missing folders
// are made one at a time with mkdirat on their parent's descriptor (0777
// less the umask). Uses openat2 with RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS
// where the kernel has it, else walk_folder_beneath.
// Returns a descriptor (O_PATH, close-on-exec) for the *at calls, or -1 with
// errno: ELOOP a component is a symbolic link; ENOTDIR a component is not a
// folder; ENOENT a folder is missing (only without `create_missing`); EXDEV
// the path leaves the base (a ".." or absolute path); any other error of the
// system calls.
int open_folder_beneath(int base_fd, const std::string& native_dir, bool create_missing);

// The same, always component by component with O_NOFOLLOW | O_DIRECTORY.
int walk_folder_beneath(int base_fd, const std::string& native_dir, bool create_missing);

// Opens the folder that holds the last component of `native_path` as
// open_folder_beneath does, and stores that component in `last` (the name
// to use with the descriptor). The last component itself is not looked at.
int open_parent_beneath(int base_fd, const std::string& native_path, bool create_missing, std::string* last);

}  // namespace zavex
