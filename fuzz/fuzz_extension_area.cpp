// The extension area's reader on arbitrary bytes in front of the members:
// the input is everything before member 0 (so the area, when there is one,
// ends at the input's end, or in front of a signature block there), and its
// records are also parsed on their own. Findings beyond crashes: an area
// said to lie outside the bytes, or a command with an empty word.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

#include "extraction.h"
#include "fuzz_support.h"

using zavex::fuzz::require;

namespace {

int input_file() {
    static const int fd = memfd_create("extension-area", 0);
    if (fd < 0) std::abort();
    return fd;
}

void check_command(const zavex::ExtensionArea& area) {
    for (const std::string& word : area.command) require(!word.empty(), "a command word is empty");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = input_file();
    if (ftruncate(fd, 0) != 0 || (size && pwrite(fd, data, size, 0) != ssize_t(size))) std::abort();

    const zavex::ExtensionArea area = zavex::read_extension_area(fd, size);
    if (area.present()) {
        require(area.start < area.end && area.end <= size, "the area lies outside the bytes");
        require(area.end - area.start >= zavex::format::kExtensionOverhead, "the area is shorter than its frame");
        check_command(area);
    }
    zavex::ExtensionArea parsed;
    if (!zavex::parse_extension_records(data, size, &parsed)) check_command(parsed);
    return 0;
}
