// The extension area that zavex create puts in front of the members
// (format/extension_area.h): records given as (type, body) pairs, in order.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "extension_area.h"

namespace zavex {

struct ExtensionRecord {
    uint8_t type = 0;
    std::string body;
};

// The whole area for `records`; "" when there are none.
std::string encode_extension_area(const std::vector<ExtensionRecord>& records);
// Its size, known before the bodies are final (as long as their sizes are).
uint64_t extension_area_bytes(const std::vector<ExtensionRecord>& records);

// The digest record's body: the count of bytes from member 0 to the end of
// the file, and their CRC-32.
std::string digest_record_body(uint64_t covered, uint32_t crc);
// The command record's body: each word followed by a NUL byte.
std::string command_record_body(const std::vector<std::string>& words);
// The metadata record's body: the counts, then the members' entries and
// the paths' (modes cut to their 0777 bits).
std::string metadata_record_body(const std::vector<format::FileStamp>& members,
                                 const std::vector<format::FileStamp>& paths);

}  // namespace zavex
