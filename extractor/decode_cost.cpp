/*
 * Turns the two sizes recorded for a member into one estimate and ranks member indices by it,
 * leaving the member list itself unmoved.
 */
#include "decode_cost.h"

#include <algorithm>
#include <numeric>

namespace zavex {

uint64_t decode_cost(const file_entry& member) {
    // Integer division: 100 packed and 1600 unpacked bytes cost 200.
    return uint64_t(member.compressed_file_size) + member.uncompressed_file_size / 16;
}

std::vector<size_t> costliest_first(const std::vector<file_entry>& members) {
    std::vector<size_t> order(members.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return decode_cost(members[a]) > decode_cost(members[b]); });
    return order;
}

}  // namespace zavex
