#include "extension_writer.h"

#include <stdexcept>

#include "archive_format.h"
#include "crc32.h"
#include "extension_area.h"

namespace zavex {

using namespace format;

namespace {

void put_be32(std::string& out, uint32_t v) {
    unsigned char b[4];
    put32(b, v);
    out.append(reinterpret_cast<const char*>(b), sizeof b);
}

uint64_t records_bytes(const std::vector<ExtensionRecord>& records) {
    uint64_t size = 0;
    for (const ExtensionRecord& r : records) size += kExtensionRecordHead + r.body.size();
    return size;
}

}  // namespace

uint64_t extension_area_bytes(const std::vector<ExtensionRecord>& records) {
    return records.empty() ? 0 : extension_area_size(records_bytes(records));
}

std::string encode_extension_area(const std::vector<ExtensionRecord>& records) {
    if (records.empty()) return "";
    const uint64_t length = records_bytes(records);
    if (length > kLargestExtensionRecords) throw std::length_error("the extension area would exceed 16 MiB");
    std::string body;
    body.reserve(size_t(length));
    for (const ExtensionRecord& r : records) {
        body += char(r.type);
        put_be32(body, uint32_t(r.body.size()));
        body += r.body;
    }
    std::string area(kExtensionMark, kExtensionMarkSize);
    put_be32(area, uint32_t(length));
    area += body;
    put_be32(area, crc32Of(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    put_be32(area, uint32_t(length));
    area.append(kExtensionMark, kExtensionMarkSize);
    return area;
}

std::string digest_record_body(uint64_t covered, uint32_t crc) {
    std::string body;
    put_be32(body, uint32_t(covered >> 32));
    put_be32(body, uint32_t(covered));
    put_be32(body, crc);
    return body;
}

std::string metadata_record_body(const std::vector<FileStamp>& members, const std::vector<FileStamp>& paths) {
    std::string body;
    body.reserve(metadata_record_size(members.size(), paths.size()));
    const auto put_be16 = [&](uint16_t v) {
        body += char(v >> 8);
        body += char(v & 0xFF);
    };
    put_be16(uint16_t(members.size()));
    put_be16(uint16_t(paths.size()));
    for (const std::vector<FileStamp>* entries : {&members, &paths}) {
        for (const FileStamp& e : *entries) {
            put_be16(uint16_t(e.mode & kMetadataModeBits));
            put_be32(body, uint32_t(uint64_t(e.seconds) >> 32));
            put_be32(body, uint32_t(uint64_t(e.seconds)));
            put_be32(body, e.nanoseconds);
        }
    }
    return body;
}

std::string command_record_body(const std::vector<std::string>& words) {
    std::string body;
    for (const std::string& w : words) body += w + '\0';
    return body;
}

}  // namespace zavex
