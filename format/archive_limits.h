// What the archive format can hold, from the widths of its fields.
#pragma once
#include <cstdint>

namespace zavex::format {

constexpr uint64_t kMaxMembers = 0xFFFF;             // 16-bit member count
constexpr uint64_t kMaxPaths = 0xFFFF;               // 16-bit path count
constexpr uint64_t kMaxMemberSize = 0xFFFFFFFFull;   // 32-bit sizes
constexpr uint64_t kMaxArchiveSize = 0x7FFFFFFFull;  // members are found at signed 32-bit distances from the end

}  // namespace zavex::format
