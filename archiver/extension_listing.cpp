#include "extension_listing.h"

#include <cstdio>

#include "extraction.h"

namespace zavex {

void print_extension_area(const ExtensionArea& area) {
    if (!area.present()) {
        std::puts("no extension area");
        return;
    }
    std::printf("extension area: bytes %llu to %llu, %u record%s\n", (unsigned long long)area.start,
                (unsigned long long)area.end, area.records, area.records == 1 ? "" : "s");
    if (area.digest)
        std::printf("  digest: %llu bytes from the first member on, CRC %08X\n",
                    (unsigned long long)area.digest->covered, unsigned(area.digest->crc));
    if (!area.command.empty()) std::printf("  command after extraction: %s\n", shown_command(area.command).c_str());
    if (const std::string* metadata = area.body(format::kExtensionMetadata))
        std::printf("  metadata: %zu bytes\n", metadata->size());
    if (area.unknown_records) std::printf("  %u record%s of types not known here, passed over\n", area.unknown_records,
                                          area.unknown_records == 1 ? "" : "s");
}

}  // namespace zavex
