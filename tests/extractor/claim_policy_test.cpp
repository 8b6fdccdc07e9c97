// Which member a thread decoding ahead takes next: in archive order within
// reach of the main thread, passing over what is taken or too large (and
// empty members, which have nothing to decode) and what is larger than the
// thread may decode within its memory; in the end game the costliest free
// member.
#include "claim_policy.h"

#include <gtest/gtest.h>

#include "member_entries.h"

namespace zavex {
namespace {

TEST(ClaimPolicy, NextFreeInOrderOrTheCostliestInTheEndGame) {
    const std::vector<file_entry> members = {
        member(10, 100),            // 0: tiny
        member(3000000, 3000000),   // 1: too large: the main thread's own
        member(0, 0),               // 2: empty
        member(500, 4000),          // 3
        member(90000, 200000),      // 4: the costliest of those that may go ahead
        member(20, 300),            // 5
    };
    struct Case {
        const char* what;
        std::vector<bool> taken;
        size_t current, next_free, ahead;
        bool end_game;
        size_t member, next_free_after, wait_for;
        uint32_t largest = UINT32_MAX;
        uint32_t largest_ahead = kLargestAheadAtLeast;
    };
    const std::vector<bool> none(6, false);
    const Case cases[] = {
        {"the first", none, 0, 0, 64, false, 0, 0, 0},
        {"large and empty passed over", {true, false, false, false, false, false}, 0, 1, 64, false, 3, 3, 0},
        {"not behind the main thread", none, 4, 0, 64, false, 4, 4, 0},
        {"beyond reach: wait", {true, false, false, false, false, false}, 0, 0, 2, false, kNoMember, 3, 2},
        {"end game: the costliest", none, 0, 0, 64, true, 4, 0, 0},
        {"end game, the costliest taken", {false, false, false, false, true, false}, 0, 0, 64, true, 3, 0, 0},
        {"all taken", {true, false, false, true, true, true}, 0, 0, 64, false, kNoMember, 6, 0},
        {"past the end", none, 6, 6, 64, true, kNoMember, 6, 0},
        // A thread short of memory leaves a larger member for the others.
        {"too large for this thread", {true, false, false, false, false, false}, 0, 0, 64, false, 5, 3, 0, 4000 - 1},
        {"end game, within its memory", none, 0, 0, 64, true, 3, 0, 0, 4000},
        {"nothing it may take", {true, false, false, false, false, false}, 2, 0, 64, false, kNoMember, 3, 0, 200},
        {"nothing within reach", {true, false, false, false, false, false}, 2, 0, 3, false, kNoMember, 3, 3, 300},
        // A larger ring takes larger members ahead.
        {"larger members with a larger ring", {true, false, false, false, false, false}, 0, 0, 64, false, 1, 1, 0,
         UINT32_MAX, 4000000},
    };
    for (const Case& c : cases) {
        const ClaimChoice choice =
            choose_member({members, c.taken, c.current, c.next_free, c.ahead, c.end_game, c.largest, c.largest_ahead});
        EXPECT_EQ(choice.member, c.member) << c.what;
        EXPECT_EQ(choice.next_free, c.next_free_after) << c.what;
        EXPECT_EQ(choice.wait_for, c.wait_for) << c.what;
    }
}

TEST(ClaimPolicy, EndGameWhenTheRestIsWithinReachAndHalfTheRoom) {
    const std::vector<uint64_t> bytes_from = {900, 500, 100, 0};  // three members
    EXPECT_FALSE(in_end_game(3, 0, 2, bytes_from, 2000));  // out of reach
    EXPECT_TRUE(in_end_game(3, 1, 2, bytes_from, 2000));
    EXPECT_FALSE(in_end_game(3, 1, 2, bytes_from, 999));  // more than half the room
    EXPECT_TRUE(in_end_game(3, 3, 2, bytes_from, 0));     // nothing left
}

}  // namespace
}  // namespace zavex
