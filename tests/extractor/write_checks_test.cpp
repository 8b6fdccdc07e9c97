// The room a run needs on a file system, against what is free there.
#include <gtest/gtest.h>

#include "write_checks.h"

namespace zavex {
namespace {

TEST(SpaceFor, WholeBlocksPerFileAgainstTheFreeBytes) {
    struct Case {
        std::vector<uint64_t> sizes;
        uint64_t block, available, needed;
        bool enough;
    } const cases[] = {
        {{}, 4096, 0, 0, true},
        {{0, 0}, 4096, 0, 0, true},                   // empty files take no block
        {{1}, 4096, 4095, 4096, false},               // a byte takes a whole block
        {{4096, 4097}, 4096, 12288, 12288, true},     // exactly the room there is
        {{4096, 4097}, 4096, 12287, 12288, false},
        {{10, 20}, 0, 30, 30, true},                  // a file system that gives no block size
        {{0xFFFFFFFFull, 0xFFFFFFFFull}, 512, 1ull << 33, 0x200000000ull, true},  // beyond 32 bits
    };
    for (const Case& c : cases) {
        const SpaceCheck check = space_for(c.sizes, c.block, c.available);
        EXPECT_EQ(check.needed, c.needed);
        EXPECT_EQ(check.available, c.available);
        EXPECT_EQ(check.enough(), c.enough) << c.needed << " of " << c.available;
    }
}

}  // namespace
}  // namespace zavex
