// What the archive format can hold.
#pragma once
#include <cstdint>

namespace zavex {

constexpr uint64_t kMaxMembers = 65535;
constexpr uint64_t kMaxPaths = 65535;
constexpr uint64_t kMaxMemberSize = 0xFFFFFFFFull;  // sizes are 32-bit
constexpr uint64_t kMaxArchiveSize = 0x7FFFFFFFull;  // positions are signed 32-bit

}  // namespace zavex
