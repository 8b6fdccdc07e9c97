#include "file_metadata.h"

#include "archive_format.h"
#include "file_stamp.h"

namespace zavex {

using format::FileStamp;

FileMetadata parse_metadata_record(const std::string& body, uint32_t members, uint32_t paths) {
    FileMetadata metadata;
    const auto* bytes = reinterpret_cast<const unsigned char*>(body.data());
    if (body.size() < format::kMetadataHeadSize || format::get16(bytes) != members ||
        format::get16(bytes + 2) != paths || body.size() != format::metadata_record_size(members, paths))
        return metadata;
    const unsigned char* at = bytes + format::kMetadataHeadSize;
    std::vector<FileStamp> entries(size_t(members) + paths);
    for (FileStamp& e : entries) {
        e.mode = uint16_t(format::get16(at) & format::kMetadataModeBits);
        e.seconds = int64_t(uint64_t(format::get32(at + 2)) << 32 | format::get32(at + 6));
        e.nanoseconds = format::get32(at + 10);
        if (e.nanoseconds >= format::kNanosecondsPerSecond) return metadata;
        at += format::kMetadataEntrySize;
    }
    metadata.members.assign(entries.begin(), entries.begin() + members);
    metadata.paths.assign(entries.begin() + members, entries.end());
    metadata.present = true;
    return metadata;
}

mode_t stamped_mode(const FileStamp& stamp) { return masked_mode(stamp.mode); }

}  // namespace zavex
