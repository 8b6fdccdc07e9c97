// The extension area in front of the first member (format/extension_area.h):
// found from where member 0 begins, past the signature block of a signed
// archive, every length checked against what is there before it is used.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "extension_area.h"

namespace zavex {

enum class ExtensionState { Absent, Damaged, Present };

// The digest record: how many bytes from member 0's first byte to the end
// of the file, and their CRC-32.
struct ArchiveDigest {
    uint64_t covered = 0;
    uint32_t crc = 0;
};

struct ExtensionArea {
    ExtensionState state = ExtensionState::Absent;
    const char* problem = "";   // what is wrong, when damaged
    uint64_t start = 0;         // the area's first byte (when present)
    uint64_t end = 0;           // the byte after its last
    uint64_t members_start = 0; // member 0's first byte: where the digest starts

    // The raw body of each known record type, when the area holds one.
    std::string bodies[format::kLastKnownExtensionRecord + 1];
    uint32_t types_found = 0;  // bit N: a record of type N was read into bodies[N]
    std::optional<ArchiveDigest> digest;
    std::vector<std::string> command;  // the stored command's words; empty: none
    uint32_t records = 0;          // every record in the area
    uint32_t unknown_records = 0;  // of types not known here, passed over

    bool present() const { return state == ExtensionState::Present; }
    const std::string* body(uint8_t type) const;
};

// Parses `size` bytes of records into `area` (bodies, digest, command);
// returns null when they are sound, else what is wrong.
const char* parse_extension_records(const uint8_t* records, size_t size, ExtensionArea* area);

// The area in the open file `fd` whose members begin at `members_start`.
// Bytes that are no end mark there mean no area (an archive made elsewhere
// or before areas were written); an end mark within a few bits of the right
// one, lengths that do not fit or agree, a CRC that differs or records that
// do not parse make a damaged one.
ExtensionArea read_extension_area(int fd, uint64_t members_start);

}  // namespace zavex
