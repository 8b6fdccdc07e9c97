#include "target_folder.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "interrupt_cleanup.h"
#include "remove_tree.h"

namespace zavex {
namespace {

bool is_folder(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// `path` without the "/" at its end ("/" stays itself).
std::string without_trailing_slashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

// A name for the temporary folder that no other run picks at the same time.
std::string partial_name(const std::string& top, unsigned attempt) {
    static const char digits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    unsigned long long seed = (unsigned long long)now.tv_nsec * 2654435761u ^ (unsigned long long)getpid() << 20 ^
                              (unsigned long long)now.tv_sec ^ attempt * 0x9E3779B97F4A7C15ull;
    std::string name = top + kPartialMark;
    for (int i = 0; i < 6; ++i, seed /= 62) name += digits[seed % 62];
    return name;
}

// Renames without replacing anything at `to` (an empty folder included);
// where the file system cannot promise that, after looking.
int rename_no_replace(int dir_fd, const char* from, const char* to) {
    constexpr unsigned kNoReplace = 1;  // RENAME_NOREPLACE
    if (syscall(SYS_renameat2, dir_fd, from, dir_fd, to, kNoReplace) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return -1;
    struct stat st;
    if (fstatat(dir_fd, to, &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT) {
        errno = EEXIST;
        return -1;
    }
    return renameat(dir_fd, from, dir_fd, to);
}

}  // namespace

TargetFolder::~TargetFolder() {
    if (fd_ >= 0) close(fd_);
    if (staged()) {
        forget_folder_on_interrupt();
        remove_tree_at(parent_fd_, partial_.c_str());
    }
    if (parent_fd_ >= 0) close(parent_fd_);
}

bool TargetFolder::open(const std::string& requested) {
    const std::string path = without_trailing_slashes(requested);
    if (is_folder(path)) {
        // A run killed before an earlier one made the folder may have left
        // its temporary folder beside it.
        const size_t slash = path.rfind('/');
        const size_t cut = slash == std::string::npos ? 0 : slash + 1;
        if (cut < path.size()) find_leftovers(path, cut, path.size());
        fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        return fd_ >= 0;
    }
    // The longest part of the path that exists, up to `cut`; the first
    // folder missing after it is made under a temporary name, the rest
    // inside that.
    size_t cut = path.size();
    for (;;) {
        const size_t slash = path.rfind('/', cut - 1);
        if (slash == std::string::npos) {
            cut = 0;
            break;
        }
        if (is_folder(slash == 0 ? std::string("/") : path.substr(0, slash))) {
            cut = slash + 1;
            break;
        }
        cut = slash;
    }
    const size_t end = std::min(path.find('/', cut), path.size());
    const std::string top = path.substr(cut, end - cut);
    if (top == "." || top == "..") {
        errno = ENOENT;
        return false;
    }
    struct stat st;
    if (stat(path.substr(0, end).c_str(), &st) == 0) {
        errno = ENOTDIR;  // there, but no folder
        return false;
    }
    find_leftovers(path, cut, end);
    const std::string parent = cut == 0 ? "." : cut == 1 ? "/" : path.substr(0, cut - 1);
    return stage(parent, top, end < path.size() ? path.substr(end + 1) : std::string());
}

namespace {

// What find_leftovers looks for, and where it puts what it finds.
struct LeftoverSearch {
    const std::string& prefix;  // the folder's name and kPartialMark
    const std::string& shown_parent;
    std::vector<std::string>& found;
};

bool note_leftover(void* context, const char* name) {
    LeftoverSearch& search = *static_cast<LeftoverSearch*>(context);
    const size_t n = search.prefix.size();
    if (std::strlen(name) != n + 6 || std::strncmp(name, search.prefix.c_str(), n) != 0) return false;
    search.found.push_back(search.shown_parent + name);
    return true;
}

}  // namespace

void TargetFolder::find_leftovers(const std::string& path, size_t cut, size_t end) {
    const std::string parent = path.substr(0, cut);  // as shown: "" or ending in "/"
    const int dir = ::open(cut == 0 ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return;
    const std::string prefix = path.substr(cut, end - cut) + kPartialMark;
    LeftoverSearch search{prefix, parent, leftovers_};
    for_each_name(dir, note_leftover, &search);
    close(dir);
}

bool TargetFolder::stage(const std::string& parent, const std::string& top, std::string rest) {
    parent_fd_ = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent_fd_ < 0) return false;
    std::string name;
    for (unsigned attempt = 0;; ++attempt) {
        name = partial_name(top, attempt);
        // An interrupt between making the folder and naming it for removal
        // must not leave it: the name is given first.
        remove_folder_on_interrupt(parent_fd_, name.c_str());
        if (mkdirat(parent_fd_, name.c_str(), 0777) == 0) break;
        forget_folder_on_interrupt();
        if (errno != EEXIST || attempt == 100) return false;
    }
    partial_ = name;
    top_ = top;
    int fd = openat(parent_fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The rest of the path, folder by folder, inside the temporary folder:
    // each part ends at a NUL put in place of its slash.
    for (char& c : rest)
        if (c == '/') c = '\0';
    for (size_t at = 0; fd >= 0 && at < rest.size(); at += std::strlen(rest.c_str() + at) + 1) {
        const char* part = rest.c_str() + at;
        if (*part == '\0' || std::strcmp(part, ".") == 0) continue;
        const bool up = std::strcmp(part, "..") == 0;
        const int next = up || (mkdirat(fd, part, 0777) != 0 && errno != EEXIST)
                             ? -1
                             : openat(fd, part, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (up) errno = EINVAL;
        close(fd);
        fd = next;
    }
    fd_ = fd;
    return fd_ >= 0;
}

bool TargetFolder::finish() {
    if (!staged()) return true;
    if (rename_no_replace(parent_fd_, partial_.c_str(), top_.c_str()) != 0) return false;
    forget_folder_on_interrupt();
    partial_.clear();
    return true;
}

}  // namespace zavex
