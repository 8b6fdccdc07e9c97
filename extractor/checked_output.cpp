#include "checked_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "program_exit.h"

namespace zavex {

const char kStandardOutputName[] = "standard output";

void fail_write(const std::string& destination, int error) {
    std::fprintf(stderr, "Could not write %s: %s\n", destination.c_str(), std::strerror(error ? error : EIO));
    std::fflush(stderr);
    throw ProgramExit{kExitWriteFailed};
}

void flush_standard_output() {
    // A buffered write that failed earlier left its reason in errno.
    if (std::ferror(stdout)) fail_write(kStandardOutputName, errno);
    errno = 0;
    if (std::fflush(stdout) != 0) fail_write(kStandardOutputName, errno);
}

}  // namespace zavex
