// Everything that happens to one member: selection, listing or output under
// the overwrite policy, CRC check, progress line, time stamps.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "archive_dir.h"

namespace zavex {

// Returns 1 when the masks selected the member (also when it was then
// skipped), 0 otherwise. `output` null: write the member to its file.
// A CRC mismatch or a decoder failure prints its message and throws
// ProgramExit with its exit code.
uint32_t decompress_file(uint32_t listonly, const std::string* include_masks, uint32_t imask_cnt,
                         const std::string* exclude_masks, uint32_t xmask_cnt, uint32_t verbose_mode, fep file_i,
                         FILE* input, FILE* output);

// Longest destination name and directory path that are extracted to files.
constexpr size_t kMaxDestinationName = 256;
constexpr size_t kMaxDirectoryPath = 297;

}  // namespace zavex
