// Which member a thread decoding ahead takes next: in archive order within
// reach of the main thread, passing over what is taken or too large (and
// empty members, which have nothing to decode) and what is larger than the
// thread may decode within its memory; in the end game the costliest free
// member. A thread that writes members into files of its own takes the
// large ones first. One that names files ahead takes runs of a folder's
// members.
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
    };
    for (const Case& c : cases) {
        const ClaimChoice choice =
            choose_member({members, c.taken, c.current, c.next_free, c.ahead, c.end_game, c.largest});
        EXPECT_EQ(choice.member, c.member) << c.what;
        EXPECT_EQ(choice.next_free, c.next_free_after) << c.what;
        EXPECT_EQ(choice.wait_for, c.wait_for) << c.what;
    }
}

TEST(ClaimPolicy, LargeMembersFirstForAThreadThatStreams) {
    const std::vector<file_entry> members = {
        member(10, 100),             // 0
        member(900000, 3000000),     // 1: large
        member(500, 4000),           // 2
        member(9000000, 30000000),   // 3: large, costlier than a thread's share
        member(800000, 2500000),     // 4: large
    };
    struct Case {
        const char* what;
        std::vector<bool> taken;
        size_t current, next_large;
        bool may_stream;
        size_t member, next_large_after;
        bool streamed;
        uint32_t largest = UINT32_MAX;
    };
    const std::vector<bool> none(5, false);
    const uint64_t share = 2000000;
    const Case cases[] = {
        {"the first large one, ahead of the rest", none, 0, 0, true, 1, 1, true},
        {"not for a thread that may not stream", none, 0, 0, false, 0, 0, false},
        {"the costliest is left to the main thread", {false, true, false, false, false}, 0, 0, true, 4, 4, true},
        {"the cursor moves past what is taken", {false, true, false, false, true}, 0, 1, true, 0, 5, false},
        {"not behind the main thread", none, 2, 0, true, 4, 4, true},
        // Short of memory: the next in order instead, the cursor kept.
        {"too large for this thread's memory", none, 0, 0, true, 0, 1, false, 5000},
    };
    for (const Case& c : cases) {
        ClaimView view{members, c.taken, c.current, 0, 64, false, c.largest};
        view.may_stream = c.may_stream;
        view.streamed_cost_at_most = share;
        view.next_large = c.next_large;
        const ClaimChoice choice = choose_member(view);
        EXPECT_EQ(choice.member, c.member) << c.what;
        EXPECT_EQ(choice.next_large, c.next_large_after) << c.what;
        EXPECT_EQ(choice.streamed, c.streamed) << c.what;
    }
}

// A thread that names files ahead takes a run: the free small members of
// one stored folder that follow each other, from the one chosen.
TEST(ClaimPolicy, RunsOfOneFolderUpToWhatStopsThem) {
    const std::vector<file_entry> members = {
        member(50, 400, 1),                         // 0
        member(60, 500, 1),                         // 1
        member(70, kLargestInRun, 1),               // 2: as large as a run's member may be
        member(80, 600, 2),                         // 3: another folder
        member(90, 700, 2),                         // 4
        member(200000, kLargestInRun + 1, 2),       // 5: too large for a run, and the costliest
        member(40, 300, 2),                         // 6
        member(30, 200, 3),                         // 7
        member(20, 100, 3),                         // 8
    };
    struct Case {
        const char* what;
        std::vector<bool> taken;
        size_t current, ahead;
        std::vector<uint32_t> busy;
        size_t member, run_end;
        bool end_game = false;
        size_t run_members = kRunMembers;
        bool runs = true;
    };
    const std::vector<bool> none(9, false);
    const auto taken = [](std::initializer_list<size_t> which) {
        std::vector<bool> t(9, false);
        for (const size_t k : which) t[k] = true;
        return t;
    };
    const Case cases[] = {
        {"to the end of its folder", none, 0, 64, {}, 0, 3},
        {"up to a taken member", taken({2}), 0, 64, {}, 0, 2},
        {"a run of one before a taken member", taken({1}), 0, 64, {}, 0, 1},
        {"up to a large member", none, 3, 64, {}, 3, 5},
        {"a large member is no run", taken({0, 1, 2, 3, 4}), 0, 64, {}, 5, 0},
        {"past a large member, a run again", taken({0, 1, 2, 3, 4, 5}), 0, 64, {}, 6, 7},
        {"up to reach", none, 0, 2, {}, 0, 2},
        {"up to its count of members", none, 0, 64, {}, 0, 2, false, 2},
        // Another thread takes a run in folder 1 (or 2): this one starts
        // in a folder of its own.
        {"in a folder nobody is in", none, 0, 64, {1}, 3, 5},
        {"past two busy folders", none, 0, 64, {2, 1}, 7, 9},
        {"at the first free member of a free folder", taken({3}), 0, 64, {1}, 4, 5},
        {"a large member starts no run elsewhere", taken({3, 4}), 0, 64, {1}, 6, 7},
        {"every folder busy: the next free one", none, 0, 64, {1, 2, 3}, 0, 3},
        {"no free folder within reach: the next free one", none, 0, 3, {1}, 0, 3},
        {"from the main thread on, past a busy folder", none, 4, 64, {2}, 7, 9},
        // The end game takes runs too, in order, not the costliest member.
        {"end game: a run, in order", none, 0, 64, {}, 0, 3, true},
        {"end game: in a folder nobody is in", none, 0, 64, {1}, 3, 5, true},
        // Without runs, all is as before: no run, no folder passed over.
        {"no runs", none, 0, 64, {1}, 0, 0, false, kRunMembers, false},
        {"no runs, end game: the costliest", none, 0, 64, {1}, 5, 0, true, kRunMembers, false},
    };
    for (const Case& c : cases) {
        ClaimView view{members, c.taken, c.current, 0, c.ahead, c.end_game};
        view.runs = c.runs;
        view.run_members = c.run_members;
        view.busy_paths = &c.busy;
        const ClaimChoice choice = choose_member(view);
        EXPECT_EQ(choice.member, c.member) << c.what;
        EXPECT_EQ(choice.run_end, c.run_end) << c.what;
        EXPECT_FALSE(choice.streamed) << c.what;
    }
}

// A run holds at most kRunMembers members and kRunBytes bytes, and an Nth
// of the members left (from where it starts) for N threads, kShortestRun
// at least.
TEST(ClaimPolicy, RunsHoldSoManyMembersAndBytesAtMost) {
    struct Case {
        const char* what;
        uint32_t size;
        size_t count, run_end;
        unsigned threads = 1;
        size_t current = 0;
    };
    const Case cases[] = {
        {"members", 10, kRunMembers + 5, kRunMembers},
        {"bytes: whole members up to the limit", kLargestInRun, 20, size_t(kRunBytes / kLargestInRun)},
        {"bytes: not the member that would pass the limit", 200000, 25, size_t(kRunBytes / 200000)},
        {"many left: kRunMembers", 10, 8 * kRunMembers + 8, kRunMembers, 8},
        {"an Nth of those left", 10, 800, 200, 4},
        {"an Nth of those left from the run's start", 10, 800, 500 + 100, 3, 500},
        {"kShortestRun at least", 10, 40, kShortestRun, 8},
        {"fewer left than that: all", 10, 10, 10, 8},
    };
    for (const Case& c : cases) {
        const std::vector<file_entry> members(c.count, member(c.size / 4 + 1, c.size, 1));
        const std::vector<bool> taken(c.count, false);
        ClaimView view{members, taken, c.current, 0, c.count, false};
        view.runs = true;
        view.threads = c.threads;
        const ClaimChoice choice = choose_member(view);
        EXPECT_EQ(choice.member, c.current) << c.what;
        EXPECT_EQ(choice.run_end, c.run_end) << c.what;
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
