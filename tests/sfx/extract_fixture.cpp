#include "extract_fixture.h"

#include <fcntl.h>

#include <filesystem>
#include <stdexcept>

namespace fs = std::filesystem;

namespace zavex::test {

void set_mtime(const std::string& path, time_t t) {
    timespec times[2];
    times[0].tv_sec = t;
    times[0].tv_nsec = 0;
    times[1] = times[0];
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) throw std::runtime_error("utimensat " + path);
}

time_t mtime_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_mtime : time_t(-1);
}

unsigned mode_of(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : ~0u;
}

bool is_directory(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

void make_directory(const std::string& path) {
    if (mkdir(path.c_str(), 0755) != 0) throw std::runtime_error("mkdir " + path);
}

std::set<std::string> tree_of(const std::string& root) {
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string rel = fs::relative(entry.path(), root).string();
        if (entry.is_directory()) rel += "/";
        names.insert(rel);
    }
    return names;
}

bool output_has_grown(const void* arg) {
    const auto* watch = static_cast<const OutputWatch*>(arg);
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(*watch->pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(entry.path(), ec).string();
        struct stat st;
        if (target.rfind(watch->dir + "/", 0) == 0 && stat(entry.path().c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
            st.st_size > watch->bytes && (st.st_mode & 0200))
            return true;
    }
    return false;
}

ExtractTest::ExtractTest() : cwd(home.file("run")) {
    make_directory(cwd);
    // New files and folders get the usual permissions less this mask.
    saved_umask_ = umask(022);
}

ExtractTest::~ExtractTest() { umask(saved_umask_); }

const std::string& ExtractTest::sfx() {
    if (sfx_path.empty()) sfx_path = write_sfx(home.path, build_trailer_bytes(archive));
    return sfx_path;
}

ProcessResult ExtractTest::extract(const std::vector<std::string>& args, const std::string& answers) {
    return run_sfx(sfx(), args, cwd, "y" + answers);
}

}  // namespace zavex::test
