// The extension area: a block of this system's own records in front of the
// first member (and in front of the signature block of a signed archive).
// Every reader of the format passes over it as part of whatever comes before
// the members; readers of this system find it from where it ends:
//
//   [program][extension area][signature block][member 0 area]...[directories]
//
//   "ZAVEXEXT"  length L (4)  records (L bytes)  CRC-32 of the records (4)
//   length L again (4)  "ZAVEXEXT"
//
// A record is a type (1 byte), a body length B (4) and the body (B bytes).
// Unknown types are passed over; of a type seen twice the first counts.
// All integers are big-endian, like the rest of the format.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zavex::format {

constexpr char kExtensionMark[] = "ZAVEXEXT";
constexpr size_t kExtensionMarkSize = 8;
// Marks, both lengths and the CRC.
constexpr size_t kExtensionOverhead = 2 * kExtensionMarkSize + 3 * 4;
// The end of the area: CRC, length, end mark.
constexpr size_t kExtensionTailSize = 4 + 4 + kExtensionMarkSize;
constexpr uint32_t kLargestExtensionRecords = 16u << 20;  // L
// End marks this close to the right one are taken for damaged ones.
constexpr size_t kDamagedExtensionMarkBits = 8;

// A record's head: type, body length.
constexpr size_t kExtensionRecordHead = 1 + 4;

enum ExtensionRecordType : uint8_t {
    // Count of the bytes from member 0's first byte to the end of the file
    // (8), then their CRC-32 (4).
    kExtensionDigest = 1,
    // The command run after extraction: its words, each ending with a NUL
    // byte, the program first (at least one word, none empty).
    kExtensionCommand = 2,
    // File metadata: modes and times of the members and paths.
    kExtensionMetadata = 3,
};
constexpr uint8_t kLastKnownExtensionRecord = kExtensionMetadata;
constexpr size_t kExtensionDigestSize = 8 + 4;

// The metadata record: the member count N (2) and the path count P (2),
// then an entry for each member in order and for each path in order: the
// mode (2; only its 0777 bits count), the modification time in whole seconds
// since 1970-01-01 UTC (8, two's complement) and its nanoseconds (4, below
// 1,000,000,000). A record whose counts differ from the directories' is
// passed over whole.
constexpr size_t kMetadataHeadSize = 2 + 2;
constexpr size_t kMetadataEntrySize = 2 + 8 + 4;
constexpr uint16_t kMetadataModeBits = 0777;
constexpr uint32_t kNanosecondsPerSecond = 1000000000u;

// One entry of the metadata record.
struct FileStamp {
    uint16_t mode = 0;  // permission bits only: never set-user-ID, set-group-ID or sticky
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};
constexpr size_t metadata_record_size(size_t members, size_t paths) {
    return kMetadataHeadSize + kMetadataEntrySize * (members + paths);
}

constexpr size_t extension_area_size(size_t records_size) { return records_size + kExtensionOverhead; }

// The signature block that may stand between the area and member 0:
//   "ZAVEXSIG"  length (4)  text  CRC-32 (4)  length (4)  "ZAVEXSIG"
constexpr char kSignatureBlockMark[] = "ZAVEXSIG";
constexpr size_t kSignatureBlockMarkSize = 8;
constexpr size_t kSignatureBlockOverhead = 2 * kSignatureBlockMarkSize + 3 * 4;
constexpr size_t kLargestSignatureBlockText = 16 * 1024;
static_assert(kSignatureBlockMarkSize == kExtensionMarkSize, "the two end marks are told apart bit by bit");

}  // namespace zavex::format
