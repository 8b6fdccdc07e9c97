// The ring that holds members decoded ahead: room handed out in member
// order, given back in about that order, reused once the oldest is back.
#include "ahead_arena.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zavex {
namespace {

constexpr size_t kMB = size_t(1) << 20;

TEST(AheadArena, HandsOutRoomInTurnAndWrapsWhenTheOldestIsBack) {
    AheadArena arena(4 * kMB);
    ASSERT_TRUE(arena.usable());
    uint8_t* a = arena.take(0, kMB + 1);
    uint8_t* b = arena.take(1, kMB);
    uint8_t* c = arena.take(2, kMB);
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(b, a + kMB + 1);
    EXPECT_EQ(c, b + kMB);
    // What is left at the end is too short, and the start is still taken.
    EXPECT_EQ(arena.take(3, kMB), nullptr);
    // Given back out of turn: the room stays taken until the oldest is back.
    arena.give_back(1);
    EXPECT_EQ(arena.take(3, kMB), nullptr);
    arena.give_back(0);
    // Now the start is free: the next member wraps there.
    uint8_t* d = arena.take(3, 2 * kMB);
    EXPECT_EQ(d, a);
    // Wrapped, only the room up to the oldest member still held is free.
    EXPECT_EQ(arena.take(4, 2), nullptr);
    EXPECT_EQ(arena.take(4, 1), a + 2 * kMB);
    std::memset(d, 0xAB, 2 * kMB);  // the room is there to be written
    std::memset(c, 0xCD, kMB);
    EXPECT_EQ(d[2 * kMB - 1], 0xAB);
    EXPECT_EQ(c[0], 0xCD);
}

TEST(AheadArena, EmptyAgainStartsAtTheBeginning) {
    AheadArena arena(2 * kMB);
    ASSERT_TRUE(arena.usable());
    uint8_t* a = arena.take(0, 3 * kMB / 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(arena.take(1, kMB), nullptr);
    arena.give_back(0);
    EXPECT_EQ(arena.take(1, 2 * kMB), a);
    // More than the whole ring never fits; giving back what holds no room is
    // harmless.
    arena.give_back(7);
    EXPECT_EQ(arena.take(2, 2 * kMB + 1), nullptr);
}

}  // namespace
}  // namespace zavex
