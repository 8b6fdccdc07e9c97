// The compression ratio: the archive program's, whose sizes wrap in 32 bits
// as they always have, and zavex's in 64 bits.
#include "listing.h"

#include <gtest/gtest.h>

namespace {

TEST(Percent, RoundsHalvesUpAndNeverGoesBelowZero) {
    const struct {
        uint64_t n, m;
        int percent;
    } cases[] = {
        {0, 0, 0},           {5, 5, 0},    {5, 9, 0},          {10, 0, 100},
        {8, 5, 38},          {3, 2, 33},   {200, 133, 34},     {16777216, 8388608, 50},
        {4294967167u, 2, 100},  // the largest size that scales without wrapping
    };
    for (const auto& c : cases) {
        EXPECT_EQ(zavex::percent(uint32_t(c.n), uint32_t(c.m)), c.percent) << c.n << " " << c.m;
        EXPECT_EQ(zavex::wide_percent(c.n, c.m), c.percent) << c.n << " " << c.m;
    }
}

// From 4,294,967,168 bytes the archive program's ratio wraps to 0; zavex's
// does not, for members or for totals of any size.
TEST(Percent, WideRatiosDoNotWrap) {
    EXPECT_EQ(zavex::percent(4294967168u, 2), 0);
    EXPECT_EQ(zavex::percent(0xFFFFFFFFu, 0x7FFFFFFFu), 0);
    EXPECT_EQ(zavex::wide_percent(4294967168u, 2), 100);
    EXPECT_EQ(zavex::wide_percent(0xFFFFFFFFu, 0x7FFFFFFFu), 50);
    EXPECT_EQ(zavex::wide_percent(uint64_t(3) << 40, uint64_t(1) << 40), 67);
    EXPECT_EQ(zavex::wide_percent(uint64_t(1) << 40, uint64_t(1) << 41), 0);
}

}  // namespace
