// Reading a given span of an open file.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zavex {

// Reads exactly `size` bytes at `offset` of `fd` into `out`; false when the
// file ends first or cannot be read (errno tells which, when it is set).
bool read_exactly(int fd, uint64_t offset, void* out, size_t size);

}  // namespace zavex
