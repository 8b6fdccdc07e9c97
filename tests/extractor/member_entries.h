// Directory records of a given compressed and stored size, for the tests of
// which member is decoded when.
#pragma once
#include <cstdint>

#include "archive_dir.h"

namespace zavex {

// `path`: the index of the member's stored folder.
inline file_entry member(uint32_t compressed, uint32_t size, uint32_t path = 0) {
    file_entry e;
    e.compressed_file_size = compressed;
    e.uncompressed_file_size = size;
    e.path = path;
    return e;
}

}  // namespace zavex
