// The fast rotation sort against a brute-force one on small blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>

#include "rotation_sort.h"

using zavex::SortedRotations;
using zavex::sortRotations;

namespace {

// Sorts every rotation by comparing all n bytes; equal rotations keep the
// lowest start first.
SortedRotations bruteForceSort(const std::vector<uint8_t>& block) {
    // An empty block passes through without a modulo by zero, since `byteAt` is then not called.
    const size_t n = block.size();
    std::vector<size_t> starts(n);
    std::iota(starts.begin(), starts.end(), 0);
    auto byteAt = [&](size_t start, size_t k) { return block[(start + k) % n]; };
    std::stable_sort(starts.begin(), starts.end(), [&](size_t a, size_t b) {
        for (size_t k = 0; k < n; ++k)
            if (byteAt(a, k) != byteAt(b, k)) return byteAt(a, k) < byteAt(b, k);
        // Equal rotations compare as neither less, and the stable sort then leaves them in order
        // of their starts.
        return false;
    });
    SortedRotations result;
    for (size_t row = 0; row < n; ++row) {
        // The last byte of a rotation is the one just before its start, wrapping round. "banana"
        // sorts to starts 5, 3, 1, 0, 4, 2, which gives the column "nnbaaa" and origin 3.
        result.lastColumn.push_back(byteAt(starts[row], n - 1));
        if (starts[row] == 0) result.origin = int32_t(row);
    }
    return result;
}

// The origin needs its own check: swapping equal rotations leaves the last column as it was and
// shows only in the row of start 0.
void expectSameAsBruteForce(const std::vector<uint8_t>& block) {
    const SortedRotations expected = bruteForceSort(block);
    const SortedRotations actual = sortRotations(block);
    const std::string shown(block.begin(), block.end());
    EXPECT_EQ(actual.lastColumn, expected.lastColumn) << "block of " << block.size() << " bytes: " << shown;
    EXPECT_EQ(actual.origin, expected.origin) << "block of " << block.size() << " bytes: " << shown;
}

// `alphabet` must be at least 1. The remainder is taken directly, as the standard fixes the output
// of `mt19937` but not that of its distributions, so a seed gives the same blocks everywhere.
std::vector<uint8_t> randomBlock(std::mt19937& rng, size_t n, int alphabet) {
    std::vector<uint8_t> block(n);
    for (auto& b : block) b = uint8_t('a' + rng() % unsigned(alphabet));
    return block;
}

std::vector<uint8_t> repeated(const std::vector<uint8_t>& unit, size_t times) {
    std::vector<uint8_t> block;
    for (size_t i = 0; i < times; ++i) block.insert(block.end(), unit.begin(), unit.end());
    return block;
}

// Lengths come from `strlen`, so a block added here cannot contain a zero byte.
TEST(RotationSort, HandPickedBlocks) {
    const char* const blocks[] = {"a", "ab", "ba", "aa", "banana", "abracadabra", "aaaaaaaa", "abab", "baba",
                                  "abcabcabc", "cabcab", "aab", "aba", "baa", "mississippi*", "zyxwvu"};
    for (const char* text : blocks) expectSameAsBruteForce(std::vector<uint8_t>(text, text + strlen(text)));
}

TEST(RotationSort, RandomBlocksOverSmallAndFullAlphabets) {
    std::mt19937 rng(12345);
    for (const int alphabet : {1, 2, 3, 26})
        for (size_t n = 1; n <= 40; ++n)
            for (int trial = 0; trial < 8; ++trial) expectSameAsBruteForce(randomBlock(rng, n, alphabet));
    // Up to 300 bytes over all 256 values, so bytes of 0x80 and above must sort as unsigned.
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<uint8_t> block(1 + rng() % 300);
        for (auto& b : block) b = uint8_t(rng());
        expectSameAsBruteForce(block);
    }
}

// In "baba" the sorted starts are 1, 3, 0, 2: starts 0 and 2 are equal rotations, and the origin
// must be row 2, not row 3.
TEST(RotationSort, PeriodicBlocksPutTheBlockFirstAmongItsEqualRotations) {
    std::mt19937 rng(777);
    for (const int alphabet : {1, 2, 3})
        for (size_t unitLength = 1; unitLength <= 6; ++unitLength)
            for (size_t times = 2; times <= 7; ++times)
                for (int trial = 0; trial < 4; ++trial)
                    expectSameAsBruteForce(repeated(randomBlock(rng, unitLength, alphabet), times));
}

// Short blocks are sorted by comparisons, longer ones by the suffix-sort
// library: both sides of the switch, on random and periodic blocks.
TEST(RotationSort, BlocksAroundTheSwitchToTheLibrarySort) {
    struct Case {
        size_t length;
        int alphabet;
        size_t period;  // 0: not periodic
    };
    // A period must divide its length, as 341 does 1023 and 9 does 1026; otherwise the division
    // below would round down and make a shorter block than the case states.
    const Case cases[] = {{1023, 2, 0}, {1024, 2, 0}, {1025, 26, 0}, {1500, 3, 0},
                          {1023, 3, 341}, {1024, 2, 4}, {1026, 26, 9}, {2000, 1, 1}};
    std::mt19937 rng(4242);
    for (const Case& c : cases) {
        // Names the case in a failure, where the random bytes alone would not tell which it was.
        SCOPED_TRACE(testing::Message() << c.length << " bytes, period " << c.period);
        std::vector<uint8_t> block = c.period == 0 ? randomBlock(rng, c.length, c.alphabet)
                                                   : repeated(randomBlock(rng, c.period, c.alphabet), c.length / c.period);
        expectSameAsBruteForce(block);
    }
}

// With no row to point to, the origin is 0, so callers must look at the column's size before using
// it.
TEST(RotationSort, EmptyBlockHasNoRows) {
    const SortedRotations sorted = sortRotations({});
    EXPECT_TRUE(sorted.lastColumn.empty());
    EXPECT_EQ(sorted.origin, 0);
}

}  // namespace
