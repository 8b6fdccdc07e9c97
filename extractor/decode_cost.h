// What decoding a member is likely to cost, for sharing members between
// threads so that they finish together.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive_dir.h"

namespace zavex {

// Grows with the time a member takes to decode: the arithmetic code, bit by
// bit, costs most; rebuilding the block costs by the byte, some sixteen
// times less.
uint64_t decode_cost(const file_entry& member);

// The members' indices, the costliest first; equal costs in archive order.
std::vector<size_t> costliest_first(const std::vector<file_entry>& members);

}  // namespace zavex
