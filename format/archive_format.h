// The archive layout, defined once for the reader, the writer and the tests.
//
// An archive is appended to the extractor program and read from the end:
//
//   [program][member area]...[file directory][path directory][central directory]
//
// member area:       stored name (name length bytes, no terminator), then the
//                    member's compressed stream
// file directory:    one record per member, in member order
// path directory:    only when the path count is not 0:
//                    signature, the paths one after another (no terminators),
//                    signature, path lengths (16 bits each), signature
// central directory: the last bytes of the file
//
// All integers are big-endian.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zavex::format {

// Central directory: signature, member count, banner index (1-based, 0 =
// none), path count, signature.
constexpr char kCentralSignature[] = "\x04\x03\x02\x01";
constexpr size_t kCentralSignatureSize = 4;
constexpr size_t kCentralDirSize = 14;
constexpr size_t kCentralMemberCount = 4;
constexpr size_t kCentralBannerIndex = 6;
constexpr size_t kCentralPathCount = 8;
constexpr size_t kCentralEndSignature = kCentralDirSize - kCentralSignatureSize;

// Path directory framing.
constexpr char kPathSignature[] = "\x05\x04\x03";
constexpr size_t kPathSignatureSize = 3;
constexpr size_t kPathLengthSize = 2;

// File directory record: signature, path index (1-based, 0 = none), name
// length, uncompressed size, compressed size, date word, time word,
// attribute byte, CRC-32, signature.
constexpr char kRecordSignature[] = "\x03\x02\x01";
constexpr size_t kRecordSignatureSize = 3;
constexpr size_t kRecordSize = 26;
constexpr size_t kRecordPathIndex = 3;
constexpr size_t kRecordNameLength = 5;
constexpr size_t kRecordUncompressedSize = 6;
constexpr size_t kRecordCompressedSize = 10;
constexpr size_t kRecordDate = 14;
constexpr size_t kRecordTime = 16;
constexpr size_t kRecordAttrib = 18;
constexpr size_t kRecordCrc = 19;
constexpr size_t kRecordEndSignature = kRecordSize - kRecordSignatureSize;
static_assert(kRecordCrc + 4 == kRecordEndSignature, "the CRC ends where the closing signature starts");
static_assert(kCentralPathCount + 2 == kCentralEndSignature, "the path count ends where the closing signature starts");

// Attribute bits. Read-only and archive are what the format's home file
// systems set; the two high bits are this system's extension for Linux modes.
// The volume-label bit, which no file ever carries, marks a symbolic link:
// the member's bytes are the link's target as readlink gives it.
constexpr uint8_t kAttribReadOnly = 0x01;
constexpr uint8_t kAttribLink = 0x08;
constexpr uint8_t kAttribArchive = 0x20;
constexpr uint8_t kAttribPrivate = 0x40;     // others had no permission at all
constexpr uint8_t kAttribExecutable = 0x80;  // the file had an execute bit

// Longest link target a link member may hold (the system's path limit less
// its terminator); a longer one is damaged.
constexpr size_t kMaxLinkTarget = 4095;

// Size of the path directory for paths whose lengths add up to `total`.
constexpr size_t path_directory_size(size_t count, size_t total) {
    return count == 0 ? 0 : 3 * kPathSignatureSize + kPathLengthSize * count + total;
}

// Date word: day (5 bits) | month << 5 (4 bits) | (year - 1980) << 9 (7 bits).
// Time word: seconds / 2 (5 bits) | minutes << 5 (6 bits) | hours << 11 (5 bits).
constexpr uint16_t pack_date(int year, int month, int day) {
    return uint16_t(((year - 1980) & 0x7F) << 9 | (month & 0x0F) << 5 | (day & 0x1F));
}
constexpr uint16_t pack_time(int hours, int minutes, int seconds) {
    return uint16_t((hours & 0x1F) << 11 | (minutes & 0x3F) << 5 | ((seconds / 2) & 0x1F));
}
constexpr unsigned date_day(uint16_t date) { return date & 0x1F; }
constexpr unsigned date_month(uint16_t date) { return (date >> 5) & 0x0F; }
constexpr unsigned date_year(uint16_t date) { return 1980 + (date >> 9); }
constexpr unsigned time_seconds(uint16_t time) { return 2 * (time & 0x1F); }
constexpr unsigned time_minutes(uint16_t time) { return (time >> 5) & 0x3F; }
constexpr unsigned time_hours(uint16_t time) { return time >> 11; }

// Big-endian fields.
inline uint32_t get16(const unsigned char* p) { return uint32_t(p[0]) << 8 | p[1]; }
inline uint32_t get32(const unsigned char* p) { return get16(p) << 16 | get16(p + 2); }
inline void put16(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}
inline void put32(unsigned char* p, uint32_t v) {
    put16(p, v >> 16);
    put16(p + 2, v);
}

}  // namespace zavex::format
