/*
 * Builds the bytes that close an archive: the member areas, then one record per member, the path
 * directory and the central directory. The append functions add to the end of one string, so the
 * order of the calls is the layout of the file. Records refer to paths by 1-based position, so
 * `paths` must keep the order in which those indexes were given out.
 */
#include "trailer_writer.h"

#include <cstring>

#include "archive_format.h"

namespace zavex {
namespace {

void append(std::string& out, const unsigned char* bytes, size_t size) {
    out.append(reinterpret_cast<const char*>(bytes), size);
}

void append_path_signature(std::string& out) {
    out.append(format::kPathSignature, format::kPathSignatureSize);
}

}  // namespace

void append_file_record(std::string& out, const MemberRecord& member) {
    // Zeroed first, so bytes that no field below covers are written as 0. The same signature opens
    // and closes the record.
    unsigned char r[format::kRecordSize] = {};
    std::memcpy(r, format::kRecordSignature, format::kRecordSignatureSize);
    format::put16(r + format::kRecordPathIndex, member.path_index);
    // The record holds the name's length, not its text, which build_trailer puts in front of the
    // member's stream. One byte is all there is: a length of 300 would be stored as 44, hence the
    // limit of 255.
    r[format::kRecordNameLength] = uint8_t(member.name.size());
    format::put32(r + format::kRecordUncompressedSize, member.uncompressed_size);
    format::put32(r + format::kRecordCompressedSize, member.compressed_size);
    format::put16(r + format::kRecordDate, member.date);
    format::put16(r + format::kRecordTime, member.time);
    r[format::kRecordAttrib] = member.attrib;
    format::put32(r + format::kRecordCrc, member.crc);
    std::memcpy(r + format::kRecordEndSignature, format::kRecordSignature, format::kRecordSignatureSize);
    append(out, r, sizeof r);
}

void append_path_directory(std::string& out, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    // The texts are joined without separators, and the lengths follow in the same order to split
    // them. Paths "ab" and "cde" give signature, "abcde", signature, 2, 3, signature.
    append_path_signature(out);
    for (const std::string& p : paths) out += p;
    append_path_signature(out);
    for (const std::string& p : paths) {
        unsigned char length[format::kPathLengthSize];
        format::put16(length, uint32_t(p.size()));
        append(out, length, sizeof length);
    }
    append_path_signature(out);
}

void append_central_directory(std::string& out, uint16_t member_count, uint16_t banner_index, uint16_t path_count) {
    unsigned char c[format::kCentralDirSize] = {};
    std::memcpy(c, format::kCentralSignature, format::kCentralSignatureSize);
    format::put16(c + format::kCentralMemberCount, member_count);
    format::put16(c + format::kCentralBannerIndex, banner_index);
    format::put16(c + format::kCentralPathCount, path_count);
    std::memcpy(c + format::kCentralEndSignature, format::kCentralSignature, format::kCentralSignatureSize);
    append(out, c, sizeof c);
}

std::string build_directories(const std::vector<MemberRecord>& members, const std::vector<std::string>& paths,
                              uint16_t banner_index) {
    std::string out;
    for (const MemberRecord& m : members) append_file_record(out, m);
    append_path_directory(out, paths);
    // Both counts are 16-bit fields, so callers must stay within 65535 members and paths; 65536
    // would be written as 0.
    append_central_directory(out, uint16_t(members.size()), banner_index, uint16_t(paths.size()));
    return out;
}

std::string build_trailer(const std::vector<MemberRecord>& members, const std::vector<std::string>& streams,
                          const std::vector<std::string>& paths, uint16_t banner_index) {
    std::string out;
    for (size_t i = 0; i < members.size(); ++i) {
        out += members[i].name;
        // `streams` may be shorter than `members`; a member without a stream contributes its name
        // alone.
        if (i < streams.size()) out += streams[i];
    }
    return out + build_directories(members, paths, banner_index);
}

}  // namespace zavex
