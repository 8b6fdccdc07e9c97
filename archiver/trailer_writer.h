// Writes the archive trailer: member areas, file directory, path directory
// and central directory. All integers are big-endian.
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
    uint16_t date = 0;  // packed: day | month << 5 | (year - 1980) << 9
    uint16_t time = 0;  // packed: seconds / 2 | minutes << 5 | hours << 11
    uint8_t attrib = 0;
    uint32_t crc = 0;
};

constexpr size_t kFileRecordSize = 26;
constexpr size_t kCentralDirSize = 14;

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

// Packing of calendar fields into the stored date and time words.
uint16_t pack_date(int year, int month, int day);
uint16_t pack_time(int hours, int minutes, int seconds);

}  // namespace zavex
