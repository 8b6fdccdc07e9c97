// One run over an archive: its directory loaded, then every member handed
// to decompress_file in directory order. The archive program and zavex's
// list and extract are thin layers over this loop.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>

#include "extractor_state.h"
#include "failure.h"

namespace zavex {

// Counts of the members that the masks selected, for the listing's totals.
struct ListingTotals {
    uint32_t fcnt = 0;
    uint64_t total_us = 0;  // the archive program prints them modulo 2^32
    uint64_t total_cs = 0;
};

// Called when a member fails; it returns to go on with the next member, or
// throws (the default rethrows) to end the run.
using MemberFailureHandler = std::function<void(const Failure&, const file_entry&)>;

// Called after each member the loop handed on, whatever became of it.
using MemberDoneHandler = std::function<void(const file_entry&)>;

// Every member but the banner member (when not listing), in order: written
// to `output` (null: to files), or listed. Standard output is flushed and
// checked at the end.
ListingTotals run_member_loop(ExtractorState& state, FILE* output, const MemberFailureHandler& on_failure = {},
                              const MemberDoneHandler& on_done = {});

// Decodes every member that the masks select (the banner member too) and
// checks it, writing nothing. A damaged member is handed to `on_damaged`,
// named, and the loop goes on; a failure that is no member's own ends it.
// Returns how many members were checked.
uint32_t check_members(ExtractorState& state, const MemberFailureHandler& on_damaged,
                       const MemberDoneHandler& on_done = {});

// Tells the reporter of every include mask that matched no member's
// destination name in the run, in command-line order; returns how many.
size_t report_unmatched_masks(const ExtractorState& state);

}  // namespace zavex
