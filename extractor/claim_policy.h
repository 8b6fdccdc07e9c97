// Which member a thread decoding ahead takes next: a pure choice over the
// members, which of them are taken, and where the main thread is, so that
// the threads that decode ahead share one rule and a table can test it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "archive_dir.h"

namespace zavex {

constexpr size_t kNoMember = size_t(-1);

// Whether new files are named ahead of the main thread (AheadNames): by
// zavex and the archive program alike.
constexpr bool kNamesAhead = true;

// Members decoded ahead into memory: small ones too (on a tree of tiny
// files the main thread has its writing to do), up to 2 MB; larger ones a
// worker writes straight into a file of its own, or the main thread decodes
// as it writes them, with their blocks pipelined when a processor is to
// spare.
constexpr uint32_t kLargestAhead = 2000000;
bool worth_decoding_ahead(const file_entry& member);
// A larger one costing at most `cost_at_most`, written into a file ahead.
bool worth_streaming(const file_entry& member, uint64_t cost_at_most);

// A run: consecutive small members of one stored folder, at most so many
// and so many bytes.
constexpr size_t kRunMembers = 1024;
// Near the end a run is shorter: at most an Nth of the members left, and
// at least so many.
constexpr size_t kShortestRun = 16;
constexpr uint64_t kRunBytes = uint64_t(4) << 20;
constexpr uint32_t kLargestInRun = 256 * 1024;

struct ClaimView {
    const std::vector<file_entry>& members;
    const std::vector<bool>& taken;  // by member: decoded ahead, or by the main thread
    size_t current;                  // the member the main thread is at
    size_t next_free;                // no member before it is free
    size_t members_ahead;            // how far past `current` a member may be taken
    bool end_game;                   // the rest of the archive is within reach
    uint32_t largest = UINT32_MAX;   // the largest member this thread may take (memory)
    // Members above kLargestAhead that a worker writes straight into
    // a file of its own, taken first wherever they lie: not those costing
    // more than `streamed_cost_at_most` (the main thread's, on two threads
    // once the others are done). None while `may_stream` is false.
    bool may_stream = false;
    uint64_t streamed_cost_at_most = 0;
    size_t next_large = 0;  // no member before it may be taken so
    // A thread that names new files ahead takes a run of members of one
    // folder at once (out of the end game): threads in folders of their
    // own do not wait for each other's names.
    bool runs = false;
    size_t run_members = kRunMembers;  // at most so many members a run
    unsigned threads = 1;              // (1 or more) that take runs: a run is an Nth of the members left at most
    // The folders (path indexes) runs are being taken in now: a run starts
    // in another folder when one is within reach.
    const std::vector<uint32_t>* busy_paths = nullptr;
};


struct ClaimChoice {
    size_t member = kNoMember;  // the member to take, or kNoMember
    size_t next_free = 0;       // the view's next_free from now on
    // With no member chosen because the next free one (or the next this
    // thread may take) lies beyond reach: the member the main thread must
    // come to first; else 0.
    size_t wait_for = 0;
    size_t next_large = 0;  // the view's next_large from now on
    bool streamed = false;  // the member is to be written straight into a file
    size_t run_end = 0;     // a run from `member` up to this one (0: none)
};

// The next free member worth decoding ahead, in archive order and within
// reach; in the end game the costliest free one instead, so that the
// threads end together with small members rather than one of them with a
// long one while the others wait. Members passed over are never decoded
// ahead: each is looked at once. A member larger than the thread may take
// is left for another thread, or for the main thread when it comes to it.
// Before all that, a thread that may stream takes the first large member
// free anywhere ahead: started early, the long members end with the rest.
// A thread taking runs takes the members after the one chosen with it, as
// far as they are free, small, of its folder and within reach; it starts
// in a folder nobody takes runs in when there is one within reach.
ClaimChoice choose_member(const ClaimView& view);

// Whether the rest of the archive, from `current`, lies within reach and
// within half the room (room is taken and given back in the order taken, so
// the rest must fit twice over). `bytes_from[k]`: the bytes of the members
// worth decoding ahead from member k to the end.
bool in_end_game(size_t count, size_t current, size_t members_ahead, const std::vector<uint64_t>& bytes_from,
                 size_t room);

}  // namespace zavex
