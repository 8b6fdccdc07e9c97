// CRC-32 as used by ZIP and gzip: reflected polynomial 0xEDB88320,
// register starts at 0xFFFFFFFF, result is complemented.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zavex {

// The classic table: the register advanced through one byte. Filled as the
// program starts, not carried in it, and only read after.
extern uint32_t crc_32_table[256];

inline uint32_t crcUpdateByte(uint32_t reg, uint8_t ch) {
    return (reg >> 8) ^ crc_32_table[(reg ^ ch) & 0xFF];
}

// Feeds a whole buffer through the register (same result as byte by byte).
uint32_t crcUpdateBuffer(uint32_t reg, const uint8_t* data, size_t len);

// One-shot CRC-32 of a buffer.
uint32_t crc32Of(const uint8_t* data, size_t len);

}  // namespace zavex
