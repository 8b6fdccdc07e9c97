// The folder that a run extracts into when the user names one (the archive
// program's --target DIR, zavex extract -d DIR).
#pragma once
#include <string>

namespace zavex {

class TargetFolder {
public:
    TargetFolder() = default;
    ~TargetFolder();
    TargetFolder(const TargetFolder&) = delete;
    TargetFolder& operator=(const TargetFolder&) = delete;

    // Opens the folder `path`, made (with its missing parents) when it does
    // not exist. False with errno set when it cannot be made or opened.
    bool open(const std::string& path);
    // The folder's descriptor, for names beneath it.
    int fd() const { return fd_; }

private:
    int fd_ = -1;
};

}  // namespace zavex
