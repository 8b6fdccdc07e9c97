// Where the pieces of an archive trailer lie in a file's bytes, found from
// the end with the sizes of format/archive_format.h, as the extractor finds
// them. Tests that damage or inspect a trailer take their offsets from here.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "archive_format.h"
#include "extension_area.h"

namespace zavex::test {

// Offsets count from the start of the bytes.
struct TrailerLayout {
    uint32_t member_count = 0;
    uint32_t path_count = 0;
    std::vector<size_t> member_areas;  // each member's stored name, its stream behind it
    size_t file_dir = 0;               // first file directory record
    size_t path_dir = 0;               // opening signature; the central directory when there are no paths
    size_t path_names = 0;             // first byte of the first directory path
    size_t path_names_end = 0;         // the signature between the paths and their lengths
    size_t path_lengths = 0;           // length of the first path
    size_t central = 0;                // central directory

    size_t record(size_t i) const { return file_dir + i * format::kRecordSize; }
    size_t path_length(size_t k) const { return path_lengths + k * format::kPathLengthSize; }
    size_t archive_start() const { return member_areas.empty() ? file_dir : member_areas.front(); }
};

// The extension area that zavex create writes for an archive of `members`
// members and `paths` paths without a command: the digest and metadata
// records.
constexpr size_t plain_extension_area(size_t members, size_t paths) {
    return format::extension_area_size(format::kExtensionRecordHead + format::kExtensionDigestSize +
                                       format::kExtensionRecordHead + format::metadata_record_size(members, paths));
}

// Reads the counts, path lengths and record sizes that place the pieces;
// throws std::out_of_range when they point outside `bytes`. Signatures are
// not checked.
TrailerLayout trailer_layout(const std::string& bytes);

// Big-endian field of 1, 2 or 4 bytes at `at`; out of range throws.
uint32_t read_field(const std::string& bytes, size_t at, size_t width);
void write_field(std::string& bytes, size_t at, size_t width, uint32_t value);

// Whether `signature` (one of the format's signatures) stands at `at`.
bool signature_at(const std::string& bytes, size_t at, const char* signature);

}  // namespace zavex::test
