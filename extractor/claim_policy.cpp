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
    if (view.end_game) {
        for (size_t k = index + 1; k < count; ++k)
            if (free_to_take(view, k) && fits(k) && decode_cost(view.members[k]) > decode_cost(view.members[index]))
                index = k;
    }
    choice.member = index;
    return choice;
}

bool in_end_game(size_t count, size_t current, size_t members_ahead, const std::vector<uint64_t>& bytes_from,
                 size_t room) {
    return count <= current + members_ahead && bytes_from[std::min(current, count)] <= room / 2;
}

}  // namespace zavex
