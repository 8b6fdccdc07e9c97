#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zavex {

bool open_output_file(const std::string& native_path, bool replacing, OutputFile* out) {
    out->final_path = native_path;
    out->temp_path.clear();
    if (!replacing) {
        // Only a new file: a dangling link is not followed to create one
        // wherever it points.
        const int fd = open(native_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
        if (fd < 0) return false;
        out->stream = fdopen(fd, "wb");
        if (!out->stream) close(fd);
        return out->stream != nullptr;
    }
    // Not blocking: a pipe without a reader must not hang the run.
    const int existing = open(native_path.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY);
    struct stat st;
    if (existing < 0) return false;
    const bool regular = fstat(existing, &st) == 0 && S_ISREG(st.st_mode);
    close(existing);
    if (!regular) return false;

    // A short name beside the file: the file's own name may already be as
    // long as a folder allows.
    const size_t slash = native_path.rfind('/');
    std::string temp = native_path.substr(0, slash == std::string::npos ? 0 : slash + 1) + ".zavex-XXXXXX";
    const int fd = mkstemp(temp.data());
    if (fd < 0) return false;
    fchmod(fd, st.st_mode & 07777);
    out->stream = fdopen(fd, "wb");
    if (!out->stream) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    out->temp_path = temp;
    return true;
}

void abandon_output_file(OutputFile* out) {
    if (out->stream) std::fclose(out->stream);
    out->stream = nullptr;
    if (!out->temp_path.empty()) unlink(out->temp_path.c_str());
}

bool commit_output_file(OutputFile* out) {
    const bool closed = std::fclose(out->stream) == 0;
    out->stream = nullptr;
    if (out->temp_path.empty()) return true;
    if (closed && std::rename(out->temp_path.c_str(), out->final_path.c_str()) == 0) return true;
    unlink(out->temp_path.c_str());
    std::fprintf(stderr, "Could not replace %s\n", out->final_path.c_str());
    return false;
}

}  // namespace zavex
