// The order in which zavex test's workers take members: the costliest first
// (ties in archive order), large members of several blocks among them: one
// of those decoded on one thread beside the small ones ends sooner than
// after them on two.
#include "decode_cost.h"

#include <gtest/gtest.h>

#include "member_entries.h"

namespace zavex {
namespace {

TEST(DecodeOrder, CostliestFirstTiesInArchiveOrder) {
    const std::vector<file_entry> members = {
        member(100, 1000),         // 0: cheap
        member(9000000, 9000000),  // 1: several blocks, the costliest
        member(5000, 20000),       // 2: cost 5000 + 1250
        member(200, 1600000),      // 3: cost 200 + 100000
        member(100, 1000),         // 4: ties with 0, after it
        member(3000000, 3000000),  // 5: several blocks
        member(0, 0),              // 6: empty
    };
    EXPECT_EQ(costliest_first(members), (std::vector<size_t>{1, 5, 3, 2, 0, 4, 6}));
    EXPECT_TRUE(costliest_first({}).empty());
}

}  // namespace
}  // namespace zavex
