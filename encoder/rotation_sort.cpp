#include "rotation_sort.h"

#include <divsufsort.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <stdexcept>

namespace zavex {

size_t leastRotation(const uint8_t* s, size_t n) {
    // Two candidate starts i and j; a mismatch after k equal bytes rules out
    // the larger candidate and the k starts following it. Only starts with
    // the block's least byte can win, so a candidate moves on to the next one.
    const auto at = [s, n](size_t p) { return s[p < n ? p : p - n]; };
    const uint8_t least = n == 0 ? 0 : *std::min_element(s, s + n);
    const auto nextCandidate = [s, n, least](size_t p) {
        if (p >= n) return p;
        const void* found = std::memchr(s + p, least, n - p);
        return found ? size_t(static_cast<const uint8_t*>(found) - s) : n;
    };
    size_t i = nextCandidate(0), j = nextCandidate(i + 1), k = 0;
    while (i < n && j < n && k < n) {
        const uint8_t a = at(i + k), b = at(j + k);
        if (a == b) {
            ++k;
            continue;
        }
        if (a > b)
            i = nextCandidate(i + k + 1);
        else
            j = nextCandidate(j + k + 1);
        if (i == j) j = nextCandidate(j + 1);
        k = 0;
    }
    return std::min(i, j);
}

size_t periodOfLeastRotation(const uint8_t* s, size_t n) {
    // The least rotation is a Lyndon word, or one repeated; the length of
    // the first factor of its Lyndon factorisation is the period.
    size_t k = 0, j = 1;
    while (j < n && s[k] <= s[j]) {
        k = s[k] < s[j] ? 0 : k + 1;
        ++j;
    }
    const size_t period = j - k;
    return n % period == 0 ? period : n;
}

namespace {

// Below this length a comparison sort of the suffixes is quicker than the
// suffix-sort library, whose fixed set-up per call (bucket tables for every
// pair of bytes) takes about 250 microseconds; at this length even a block
// of one repeated pair of bytes sorts in less. Suffixes are all different,
// so both give the same order.
constexpr size_t kLibrarySortFrom = 1024;

void sortSuffixes(const uint8_t* s, size_t n, saidx_t* suffixes) {
    if (n >= kLibrarySortFrom) {
        if (divsufsort(s, suffixes, saidx_t(n)) != 0) throw std::bad_alloc();
        return;
    }
    std::iota(suffixes, suffixes + n, saidx_t(0));
    std::sort(suffixes, suffixes + n, [s, n](saidx_t a, saidx_t b) {
        const size_t lengthA = n - size_t(a), lengthB = n - size_t(b);
        const int order = std::memcmp(s + a, s + b, std::min(lengthA, lengthB));
        return order != 0 ? order < 0 : lengthA < lengthB;
    });
}

// Row of the first rotation equal to the one at `start`, given the suffix
// order of a least rotation with `period`: equal rotations are neighbours,
// ordered from the highest start down.
int32_t firstRowOfGroup(const std::vector<saidx_t>& suffixes, size_t start, size_t period) {
    const size_t n = suffixes.size();
    const size_t row = size_t(std::find(suffixes.begin(), suffixes.end(), saidx_t(start)) - suffixes.begin());
    const size_t highestInGroup = n - period + start % period;
    return int32_t(row - (highestInGroup - start) / period);
}

}  // namespace

SortedRotations sortRotations(std::vector<uint8_t> block) {
    SortedRotations result;
    const size_t n = block.size();
    if (n == 0) return result;

    // The suffixes of the least rotation sort like its rotations.
    const size_t shift = leastRotation(block.data(), n);
    std::rotate(block.begin(), block.begin() + std::ptrdiff_t(shift), block.end());
    std::vector<saidx_t> suffixes(n);
    sortSuffixes(block.data(), n, suffixes.data());

    result.lastColumn.resize(n);
    for (size_t row = 0; row < n; ++row) {
        const size_t start = size_t(suffixes[row]);
        result.lastColumn[row] = block[start == 0 ? n - 1 : start - 1];
    }
    const size_t originalStart = (n - shift) % n;
    result.origin = firstRowOfGroup(suffixes, originalStart, periodOfLeastRotation(block.data(), n));
    return result;
}

}  // namespace zavex
