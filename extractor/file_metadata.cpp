#include "file_metadata.h"

#include "archive_format.h"
#include "file_stamp.h"

namespace zavex {

using format::FileStamp;

namespace {

FileStamp stamp_at(const unsigned char* at) {
    FileStamp e;
    e.mode = uint16_t(format::get16(at) & format::kMetadataModeBits);
    e.seconds = int64_t(uint64_t(format::get32(at + 2)) << 32 | format::get32(at + 6));
    e.nanoseconds = format::get32(at + 10);
    return e;
}

}  // namespace

std::optional<FileStamp> FileMetadata::entry(size_t n) const {
    if (!present || (n + 1) * format::kMetadataEntrySize > entries.size()) return std::nullopt;
    return stamp_at(reinterpret_cast<const unsigned char*>(entries.data()) + n * format::kMetadataEntrySize);
}

FileMetadata parse_metadata_record(const std::string& body, uint32_t members, uint32_t paths) {
    FileMetadata metadata;
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
    if (body.size() < format::kMetadataHeadSize || format::get16(bytes) != members ||
        format::get16(bytes + 2) != paths || body.size() != format::metadata_record_size(members, paths))
        return metadata;
    for (size_t at = format::kMetadataHeadSize; at < body.size(); at += format::kMetadataEntrySize)
        if (stamp_at(bytes + at).nanoseconds >= format::kNanosecondsPerSecond) return metadata;
    metadata.entries = body.substr(format::kMetadataHeadSize);
    metadata.members = members;
    metadata.present = true;
    return metadata;
}

mode_t stamped_mode(const FileStamp& stamp) { return masked_mode(stamp.mode); }

}  // namespace zavex
