#include "output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "interrupt_cleanup.h"

namespace zavex {
namespace {

// The name an unfinished output lives under until it is committed.
const std::string& working_name(const OutputFile& out) {
    return out.temp_path.empty() ? out.final_path : out.temp_path;
}

bool open_new_file(const std::string& native_path, OutputFile* out) {
    // Only a new file: a dangling link is not followed to create one wherever
    // it points.
    const int fd = open(native_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
    if (fd < 0) return false;
    out->stream = fdopen(fd, "wb");
    if (out->stream) return true;
    close(fd);
    unlink(native_path.c_str());
    return false;
}

bool open_replacement(const std::string& native_path, OutputFile* out) {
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
    out->stream = fchmod(fd, st.st_mode & 07777) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!out->stream) {
        close(fd);
        unlink(temp.c_str());
        return false;
    }
    out->temp_path = temp;
    return true;
}

void close_quietly(OutputFile* out) {
    if (out->stream) std::fclose(out->stream);
    out->stream = nullptr;
}

}  // namespace

bool open_output_file(const std::string& native_path, bool replacing, OutputFile* out) {
    install_interrupt_cleanup();
    out->final_path = native_path;
    out->temp_path.clear();
    const bool opened = replacing ? open_replacement(native_path, out) : open_new_file(native_path, out);
    if (opened) remove_on_interrupt(working_name(*out).c_str());
    return opened;
}

void abandon_output_file(OutputFile* out) {
    close_quietly(out);
    if (!out->temp_path.empty()) unlink(out->temp_path.c_str());
    forget_removal_on_interrupt();
}

void discard_output_file(OutputFile* out) {
    const int saved = errno;
    close_quietly(out);
    unlink(working_name(*out).c_str());
    forget_removal_on_interrupt();
    errno = saved;
}

bool commit_output_file(OutputFile* out) {
    const bool replacing = !out->temp_path.empty();
    int error = 0;
    if (std::fflush(out->stream) != 0 || std::ferror(out->stream)) error = errno ? errno : EIO;
    // A replacement reaches the disk before it takes the old file's place.
    if (!error && replacing && fsync(fileno(out->stream)) != 0) error = errno;
    if (std::fclose(out->stream) != 0 && !error) error = errno;
    out->stream = nullptr;
    if (!error && replacing && std::rename(out->temp_path.c_str(), out->final_path.c_str()) != 0) error = errno;
    if (error) {
        discard_output_file(out);
        errno = error;
        return false;
    }
    forget_removal_on_interrupt();
    return true;
}

}  // namespace zavex
