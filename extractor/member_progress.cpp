/*
 * Sums the members' decoded sizes into the total a progress line counts towards.
 */
#include "member_progress.h"

namespace zavex {

uint64_t progress_total(const Archive& archive, bool without_banner) {
    uint64_t total = 0;
    for (const file_entry& member : archive.files) total += member.uncompressed_file_size;
    const file_entry* banner = archive.banner();
    // The loop counted the banner too.
    if (without_banner && banner) total -= banner->uncompressed_file_size;
    return total;
}

}  // namespace zavex
