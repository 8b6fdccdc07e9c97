// Everything that happens to one member: selection, listing or output under
// the overwrite policy, CRC check, progress line, time stamps.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "extractor_state.h"

namespace zavex {

// Returns 1 when the masks selected the member (also when it was then
// skipped), 0 otherwise. In list mode the member is listed; otherwise it is
// written to `output`, or to its file when `output` is null. A member that
// cannot be written is reported, counted in `unwritten_members` and skipped.
// A damaged member and a failed write are thrown as Failure; a failed write
// leaves no incomplete file behind and every file being replaced as it was.
uint32_t decompress_file(ExtractorState& state, file_entry& file_i, FILE* output);

// Whether the include and exclude masks select the destination name.
bool member_selected(const ExtractSettings& s, const std::string& ffname);

// Writes the banner member to standard output: no masks, no progress line.
void show_banner_member(ExtractorState& state, file_entry& banner);

// Flushes standard output; a failure (now or of an earlier buffered write)
// is thrown as Failure WriteFailed.
void flush_standard_output();

// Longest destination name and directory path that are extracted to files.
constexpr size_t kMaxDestinationName = 256;
constexpr size_t kMaxDirectoryPath = 297;

}  // namespace zavex
