/*
 * Formats the figures that end a member's verbose line, lined up by tabs whatever the name's
 * length.
 */
#include "member_report.h"

#include <cstdio>

#include "extractor_state.h"
#include "listing.h"

namespace zavex {

std::string progress_line(const ExtractorState& state, const file_entry& member, size_t shown_length, bool wide) {
    const uint32_t k = uint32_t((shown_length + darch_len) / 8);
    // The comparison keeps the unsigned subtraction from wrapping, and a long name still gets one
    // tab: with max_tabs 4, k 2 gives 3 tabs, k 6 gives 1.
    const size_t tabs = state.max_tabs >= k ? 1 + state.max_tabs - k : 1;
    char figures[48];
    std::snprintf(figures, sizeof figures, " %8lu -> %8lu: %2u%%\n", (unsigned long)member.compressed_file_size,
                  (unsigned long)member.uncompressed_file_size,
                  unsigned(wide ? wide_percent(member.uncompressed_file_size, member.compressed_file_size)
                                : percent(member.uncompressed_file_size, member.compressed_file_size)));
    return std::string(tabs, '\t') + figures;
}

}  // namespace zavex
