// The link walk that follows several stretches at once against a plain
// one-row-at-a-time walk, on permutations of one cycle and of many.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <thread>
#include <vector>

#include "block_reconstruct.h"
#include "link_walk.h"
#include "shared_links.h"

using namespace zavex;

namespace {

// A link holds the next row in its upper 24 bits and a random byte in the low 8, so next row 5
// with byte 0x41 becomes 0x541. Row numbers must stay below 2^24 to survive the shift.
std::vector<uint32_t> linksOf(const std::vector<uint32_t>& next, std::mt19937& rng) {
    std::vector<uint32_t> links(next.size());
    for (size_t i = 0; i < next.size(); ++i) links[i] = next[i] << 8 | (rng() & 0xFF);
    return links;
}

// A random permutation; with `oneCycle` a single cycle through every row.
std::vector<uint32_t> permutation(size_t n, bool oneCycle, std::mt19937& rng) {
    // Needs n of at least 1, since n - 1 would wrap around for 0.
    std::vector<uint32_t> p(n);
    std::iota(p.begin(), p.end(), 0u);
    for (size_t i = n - 1; i > 0; --i) {
        // Leaving i itself out of the choice is what forces a single cycle, because no row can
        // then stay in place or close a shorter loop. With i included it is the ordinary shuffle,
        // where any permutation may come up.
        std::uniform_int_distribution<size_t> pick(0, oneCycle ? i - 1 : i);
        std::swap(p[i], p[pick(rng)]);
    }
    return p;
}

// Fills the block from its last byte to its first, starting with the byte of row origPtr. With
// next rows 1, 2, 0, bytes a, b, c and origin 1, the walk visits rows 1, 2, 0 and writes b, c, a
// backwards, so the block reads "acb". If the origin lies on a short cycle, the bytes of that
// cycle repeat until the block is full.
std::vector<uint8_t> plainWalk(const std::vector<uint32_t>& links, int32_t origPtr) {
    std::vector<uint8_t> block(links.size());
    uint32_t row = uint32_t(origPtr);
    for (int64_t j = int64_t(links.size()) - 1; j >= 0; --j) {
        block[size_t(j)] = uint8_t(links[row]);
        row = links[row] >> 8;
    }
    return block;
}

// Checks three ways of calling walkRowLinks against the plain walk: scratch as long as the block,
// no scratch, and scratch of walkScratchBytes. The links go in through a writable pointer, so each
// call gets a new copy.
void expectSameWalk(const std::vector<uint32_t>& links, int32_t origPtr) {
    const std::vector<uint8_t> expected = plainWalk(links, origPtr);
    std::vector<uint32_t> work = links;
    std::vector<uint8_t> block(links.size()), scratch(links.size());
    walkRowLinks(work.data(), origPtr, int32_t(links.size()) - 1, block.data(), scratch.data());
    EXPECT_TRUE(block == expected) << "rows " << links.size() << ", origin " << origPtr;
    std::vector<uint8_t> unassisted(links.size());
    work = links;
    walkRowLinks(work.data(), origPtr, int32_t(links.size()) - 1, unassisted.data(), nullptr);
    EXPECT_TRUE(unassisted == expected) << "without scratch, rows " << links.size();
    // With scratch enough for every chunk of the walk: the bytes are the
    // same, and nothing past the scratch is written.
    const size_t room = walkScratchBytes(links.size());
    // The 4096 bytes beyond `room` are a guard zone, filled with 0xA5 and checked after the walk.
    std::vector<uint8_t> roomy(room + 4096, 0xA5), inRoom(links.size());
    SharedWalk walk;
    work = links;
    walkRowLinks(work.data(), origPtr, int32_t(links.size()) - 1, inRoom.data(), roomy.data(), room, walk);
    EXPECT_TRUE(inRoom == expected) << "with roomy scratch, rows " << links.size();
    EXPECT_TRUE(std::all_of(roomy.begin() + ptrdiff_t(room), roomy.end(), [](uint8_t b) { return b == 0xA5; }));
}

// The walk shared by two threads, one object serving block after block.
void expectSameSharedWalk(SharedWalk& walk, const std::vector<uint32_t>& links, int32_t origPtr) {
    std::vector<uint32_t> work = links;
    std::vector<uint8_t> block(links.size()), scratch(links.size());
    // The order matters: begin sets up the walk before the helper exists, both threads then run
    // walkStretches, and assemble waits until the helper has joined, so that no stretch is still
    // being written.
    walk.begin(work.data(), origPtr, int32_t(links.size()) - 1, block.data(), scratch.data());
    std::thread helper([&] { walk.walkStretches(); });
    walk.walkStretches();
    helper.join();
    walk.assemble();
    EXPECT_TRUE(block == plainWalk(links, origPtr)) << "shared, rows " << links.size() << ", origin " << origPtr;
}

// Origins at both ends, at random, and on or just after evenly spaced rows. For n = 1000 and k = 1
// these are rows 15 and 16. The remainder keeps the row after a spaced one inside the block even
// when n is 1.
std::vector<int32_t> origins(size_t n, std::mt19937& rng) {
    std::vector<int32_t> o = {0, int32_t(n - 1), int32_t(rng() % n)};
    for (size_t k = 0; k < 64; ++k) o.push_back(int32_t(k * n / 64));
    for (size_t k = 1; k < 64; k += 2) o.push_back(int32_t((k * n / 64 + 1) % n));
    // Rows where the walk starts stretches of its own.
    for (size_t k = 0; k < 256; k += 37) o.push_back(int32_t((2 * k + 1) * n / 512));
    return o;
}

}  // namespace

TEST(LinkWalk, OneCycleSameAsPlainWalk) {
    std::mt19937 rng(11);
    // One row linked to itself, sizes on both sides of 2^16, and 300001, which does not divide
    // evenly by 64.
    for (const size_t n : {size_t(1), size_t(1000), size_t(65536), size_t(65537), size_t(300001)}) {
        const std::vector<uint32_t> links = linksOf(permutation(n, true, rng), rng);
        for (const int32_t o : origins(n, rng)) expectSameWalk(links, o);
    }
}

TEST(LinkWalk, ManyCyclesSameAsPlainWalk) {
    std::mt19937 rng(12);
    for (const size_t n : {size_t(70000), size_t(250000)}) {
        const std::vector<uint32_t> links = linksOf(permutation(n, false, rng), rng);
        for (const int32_t o : origins(n, rng)) expectSameWalk(links, o);
    }
    // Every row its own cycle, and pairs of rows swapped.
    std::vector<uint32_t> identity(100000), swapped(100000);
    std::iota(identity.begin(), identity.end(), 0u);
    // Flipping the lowest bit pairs 0 with 1, 2 with 3 and so on; the even size keeps every
    // partner in range. From any origin the walk alternates between two bytes, while on the
    // identity it repeats one.
    for (uint32_t i = 0; i < swapped.size(); ++i) swapped[i] = i ^ 1;
    for (const int32_t o : origins(identity.size(), rng)) {
        expectSameWalk(linksOf(identity, rng), o);
        expectSameWalk(linksOf(swapped, rng), o);
    }
}

TEST(LinkWalk, LargestBlockSameAsPlainWalk) {
    std::mt19937 rng(13);
    const std::vector<uint32_t> links = linksOf(permutation(2000000, true, rng), rng);
    expectSameWalk(links, 12345);
}

TEST(LinkWalk, SharedByTwoThreadsSameAsPlainWalk) {
    std::mt19937 rng(14);
    // One object serves all sizes and both kinds of permutation, so anything kept from an earlier
    // block would show up as wrong bytes in a later one.
    SharedWalk walk;
    for (const size_t n : {size_t(1000), size_t(65537), size_t(300001), size_t(2000000)}) {
        for (const bool oneCycle : {true, false}) {
            const std::vector<uint32_t> links = linksOf(permutation(n, oneCycle, rng), rng);
            for (const int32_t o : {0, int32_t(n - 1), int32_t(rng() % n)}) expectSameSharedWalk(walk, links, o);
        }
    }
}

// Row links built by two threads, half each, and by buildLinks, against
// links counted row by row: columns of runs and of any bytes, with fewer
// rows than halves and with many.
TEST(LinkWalk, SharedByTwoThreadsLinksSameAsBuildLinks) {
    std::mt19937 rng(15);
    SharedLinks shared;
    for (const size_t n : {size_t(1), size_t(2), size_t(3), size_t(1000), size_t(131073), size_t(2000000)}) {
        for (const bool runs : {true, false}) {
            std::vector<uint8_t> column(n);
            // The first kind of column holds only the values 0 to 6, so at most seven counts are
            // nonzero; the second can hold any byte.
            for (size_t i = 0; i < n; ++i) column[i] = uint8_t(runs ? (i / (1 + rng() % 50)) % 7 : rng());
            uint32_t counts[256] = {}, next[256];
            for (const uint8_t byte : column) ++counts[byte];
            // Kept apart from `counts`, because the loop below advances `next` while both builders
            // still need the counts unchanged.
            firstRowsOf(counts, next);
            std::vector<uint32_t> expected(n), built(n), got(n);
            // Equal bytes receive consecutive rows in column order. If byte 0 starts at row 0 and
            // byte 2 at row 1, the column 2, 0, 2 gives next rows 1, 0, 2, stored as 0x102, 0x000,
            // 0x202.
            for (size_t i = 0; i < n; ++i) expected[i] = next[column[i]]++ << 8 | column[i];
            buildLinks(column.data(), int32_t(n) - 1, counts, built.data());
            // As with the shared walk, begin comes before the helper starts, and the links are
            // compared only once it has joined.
            shared.begin(column.data(), int32_t(n) - 1, counts, got.data());
            std::thread helper([&] { shared.takeParts(); });
            shared.takeParts();
            helper.join();
            const char* kind = runs ? ", runs" : ", any bytes";
            EXPECT_TRUE(built == expected) << "built, rows " << n << kind;
            EXPECT_TRUE(got == expected) << "shared, rows " << n << kind;
        }
    }
}
