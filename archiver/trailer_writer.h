// Writes the archive trailer: member areas, file directory, path directory
// and central directory, laid out as format/archive_format.h defines.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zavex {

// One member as the file directory describes it.
struct MemberRecord {
    uint16_t path_index = 0;  // 0 = no directory part, else 1-based index of a directory path
    std::string name;         // bare name, at most 255 bytes
    uint32_t uncompressed_size = 0;
    uint32_t compressed_size = 0;
    uint16_t date = 0;  // date word, format::pack_date
    uint16_t time = 0;  // time word, format::pack_time
    uint8_t attrib = 0;
    uint32_t crc = 0;
};

void append_file_record(std::string& out, const MemberRecord& member);
// Nothing is appended when there are no paths.
void append_path_directory(std::string& out, const std::vector<std::string>& paths);
void append_central_directory(std::string& out, uint16_t member_count, uint16_t banner_index, uint16_t path_count);

// The directories that follow the member areas.
std::string build_directories(const std::vector<MemberRecord>& members, const std::vector<std::string>& paths,
                              uint16_t banner_index);

// A whole trailer from members and their compressed streams (in member order).
std::string build_trailer(const std::vector<MemberRecord>& members, const std::vector<std::string>& streams,
                          const std::vector<std::string>& paths, uint16_t banner_index);

}  // namespace zavex
