#include "target_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zavex {
namespace {

// mkdir -p: every missing folder of `path`, the last one included.
bool make_folders(const std::string& path) {
    for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
        const std::string prefix = path.substr(0, at);
        if (!prefix.empty() && mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) return false;
        if (at == std::string::npos) return true;
    }
}

}  // namespace

TargetFolder::~TargetFolder() {
    if (fd_ >= 0) close(fd_);
}

bool TargetFolder::open(const std::string& path) {
    if (!make_folders(path)) return false;
    fd_ = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd_ >= 0;
}

}  // namespace zavex
