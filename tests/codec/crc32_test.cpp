// CRC-32 against the polynomial applied one bit at a time, over every
// length and alignment around the sizes where the fast paths take over.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "crc32.h"
#include "files.h"

using namespace zavex;
using zavex::test::random_bytes;

namespace {

// Works on the raw register, with no inversion before or after, so the result can be compared
// directly with what crcUpdateBuffer returns for the same starting value. Bits leave at the low
// end, hence the right shift and the polynomial in reflected form.
uint32_t bitByBit(uint32_t reg, const uint8_t* data, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        reg ^= data[i];
        for (int k = 0; k < 8; ++k) reg = (reg & 1) ? 0xEDB88320u ^ (reg >> 1) : reg >> 1;
    }
    return reg;
}

}  // namespace

TEST(Crc32, CheckValue) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(crc32Of(digits, sizeof digits), 0xCBF43926u);
    // With no bytes to take in, the inversions at the start and the end cancel out, which leaves
    // 0.
    EXPECT_EQ(crc32Of(digits, 0), 0u);
}

TEST(Crc32, SameAsBitByBitForEveryLengthAndAlignment) {
    const std::vector<uint8_t> bytes = random_bytes(400, 3);
    // The longest read ends at byte 340 whatever the offset, well within the 400 bytes made above.
    for (size_t offset = 0; offset < 16; ++offset)
        for (size_t len = 0; offset + len <= 340; ++len)
            ASSERT_EQ(crcUpdateBuffer(0x12345678u, bytes.data() + offset, len),
                      bitByBit(0x12345678u, bytes.data() + offset, len))
                << "offset " << offset << " length " << len;
}

TEST(Crc32, LargeBufferWholeOrInPieces) {
    const std::vector<uint8_t> bytes = random_bytes(1 << 20, 9);
    const uint32_t whole = crcUpdateBuffer(0xFFFFFFFFu, bytes.data(), bytes.size());
    EXPECT_EQ(whole, bitByBit(0xFFFFFFFFu, bytes.data(), bytes.size()));
    std::mt19937 rng(1);
    uint32_t reg = 0xFFFFFFFFu;
    for (size_t at = 0; at < bytes.size();) {
        // A piece can have length 0; the register must then come back unchanged, and the loop
        // simply draws again.
        const size_t len = std::min(bytes.size() - at, size_t(rng() % 5000));
        reg = crcUpdateBuffer(reg, bytes.data() + at, len);
        at += len;
    }
    EXPECT_EQ(reg, whole);
}
