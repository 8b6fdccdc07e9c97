#include "trailer_writer.h"

namespace zavex {
namespace {

const char kCentralDirSignature[] = "\x04\x03\x02\x01";
const char kFileEntrySignature[] = "\x03\x02\x01";
const char kPathDirSignature[] = "\x05\x04\x03";

void put16(std::string& out, uint32_t v) {
    out.push_back(char(v >> 8));
    out.push_back(char(v));
}

void put32(std::string& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFF);
}

}  // namespace

void append_file_record(std::string& out, const MemberRecord& member) {
    out += kFileEntrySignature;
    put16(out, member.path_index);
    out.push_back(char(uint8_t(member.name.size())));
    put32(out, member.uncompressed_size);
    put32(out, member.compressed_size);
    put16(out, member.date);
    put16(out, member.time);
    out.push_back(char(member.attrib));
    put32(out, member.crc);
    out += kFileEntrySignature;
}

void append_path_directory(std::string& out, const std::vector<std::string>& paths) {
    if (paths.empty()) return;
    out += kPathDirSignature;
    for (const std::string& p : paths) out += p;
    out += kPathDirSignature;
    for (const std::string& p : paths) put16(out, uint32_t(p.size()));
    out += kPathDirSignature;
}

void append_central_directory(std::string& out, uint16_t member_count, uint16_t banner_index, uint16_t path_count) {
    out += kCentralDirSignature;
    put16(out, member_count);
    put16(out, banner_index);
    put16(out, path_count);
    out += kCentralDirSignature;
}

std::string build_directories(const std::vector<MemberRecord>& members, const std::vector<std::string>& paths,
                              uint16_t banner_index) {
    std::string out;
    for (const MemberRecord& m : members) append_file_record(out, m);
    append_path_directory(out, paths);
    append_central_directory(out, uint16_t(members.size()), banner_index, uint16_t(paths.size()));
    return out;
}

std::string build_trailer(const std::vector<MemberRecord>& members, const std::vector<std::string>& streams,
                          const std::vector<std::string>& paths, uint16_t banner_index) {
    std::string out;
    for (size_t i = 0; i < members.size(); ++i) {
        out += members[i].name;
        if (i < streams.size()) out += streams[i];
    }
    return out + build_directories(members, paths, banner_index);
}

uint16_t pack_date(int year, int month, int day) {
    return uint16_t(((year - 1980) & 0x7F) << 9 | (month & 0x0F) << 5 | (day & 0x1F));
}

uint16_t pack_time(int hours, int minutes, int seconds) {
    return uint16_t((hours & 0x1F) << 11 | (minutes & 0x3F) << 5 | ((seconds / 2) & 0x1F));
}

}  // namespace zavex
