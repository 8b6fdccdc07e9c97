#include "claim_policy.h"

#include <algorithm>

#include "decode_cost.h"

namespace zavex {
namespace {

bool free_to_take(const ClaimView& view, size_t k) {
    return !view.taken[k] && worth_decoding_ahead(view.members[k]);
}

bool streamed_ahead(const ClaimView& view, size_t k) {
    return !view.taken[k] && worth_streaming(view.members[k], view.streamed_cost_at_most);
}

// The first large member free from `next_large` on (the count when none).
size_t first_streamed(const ClaimView& view) {
    size_t k = std::max(view.next_large, view.current);
    while (k < view.members.size() && !streamed_ahead(view, k)) ++k;
    return k;
}

// The first member from `index` on, within reach, that a run may start
// at in a folder where no run is being taken; else `index`.
size_t in_a_free_folder(const ClaimView& view, size_t index, size_t reach) {
    if (!view.busy_paths || view.busy_paths->empty()) return index;
    const auto busy = [&](size_t k) {
        return std::find(view.busy_paths->begin(), view.busy_paths->end(), view.members[k].path) !=
               view.busy_paths->end();
    };
    for (size_t k = index; k < std::min(reach, view.members.size()); ++k)
        if (free_to_take(view, k) && view.members[k].uncompressed_file_size <= kLargestInRun && !busy(k)) return k;
    return index;
}

// One past the last member of the run that starts at `first` (0 when the
// member is too large for one).
size_t run_from(const ClaimView& view, size_t first, size_t reach) {
    const auto in_run = [&](size_t k) {
        return free_to_take(view, k) && view.members[k].uncompressed_file_size <= kLargestInRun &&
               view.members[k].path == view.members[first].path;
    };
    if (view.members[first].uncompressed_file_size > kLargestInRun) return 0;
    // The threads end together: a run of 1024 tiny members takes a thread
    // some 40 ms, which all but one of them spent waiting at the end.
    const size_t share = (view.members.size() - first) / view.threads;
    const size_t most = std::min(view.run_members, std::max(kShortestRun, share));
    const size_t end = std::min({view.members.size(), reach, first + most});
    uint64_t bytes = view.members[first].uncompressed_file_size;
    size_t k = first + 1;
    for (; k < end && in_run(k) && bytes + view.members[k].uncompressed_file_size <= kRunBytes; ++k)
        bytes += view.members[k].uncompressed_file_size;
    return k;
}

}  // namespace

bool worth_streaming(const file_entry& member, uint64_t cost_at_most) {
    return member.uncompressed_file_size > kLargestAhead && decode_cost(member) <= cost_at_most;
}

bool worth_decoding_ahead(const file_entry& member) {
    return member.uncompressed_file_size > 0 && member.uncompressed_file_size <= kLargestAhead;
}

ClaimChoice choose_member(const ClaimView& view) {
    const size_t count = view.members.size();
    const size_t reach = view.current + view.members_ahead;
    size_t index = std::max(view.next_free, view.current);
    while (index < count && !free_to_take(view, index)) ++index;
    ClaimChoice choice;
    choice.next_free = index;
    choice.next_large = view.next_large;
    if (view.may_stream) {
        choice.next_large = first_streamed(view);
        if (choice.next_large < count && view.members[choice.next_large].uncompressed_file_size <= view.largest) {
            choice.member = choice.next_large;
            choice.streamed = true;
            return choice;
        }
    }
    if (index >= count) return choice;
    if (index >= reach) {
        choice.wait_for = index - view.members_ahead + 1;
        return choice;
    }
    const auto fits = [&](size_t k) { return view.members[k].uncompressed_file_size <= view.largest; };
    while (index < count && index < reach && !(free_to_take(view, index) && fits(index))) ++index;
    if (index >= count || index >= reach) {
        // Nothing this thread may take within reach: until the main thread moves on.
        if (index < count) choice.wait_for = view.current + 1;
        return choice;
    }
    if (view.end_game && !(kNamesAhead && view.runs)) {
        for (size_t k = index + 1; k < count; ++k)
            if (free_to_take(view, k) && fits(k) && decode_cost(view.members[k]) > decode_cost(view.members[index]))
                index = k;
    }
    const bool runs = kNamesAhead && view.runs;
    if (runs) index = in_a_free_folder(view, index, reach);
    choice.member = index;
    if (runs) choice.run_end = run_from(view, index, reach);
    return choice;
}

bool in_end_game(size_t count, size_t current, size_t members_ahead, const std::vector<uint64_t>& bytes_from,
                 size_t room) {
    return count <= current + members_ahead && bytes_from[std::min(current, count)] <= room / 2;
}

}  // namespace zavex
