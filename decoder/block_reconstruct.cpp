#include "block_reconstruct.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "arith_decoder.h"
#include "codec_definitions.h"
#include "link_walk.h"
#include "mtf_expander.h"

namespace zavex {

void FreeDeleter::operator()(void* p) const { std::free(p); }

void SharedWalkDeleter::operator()(SharedWalk* p) const { delete p; }

namespace {

constexpr size_t kHugePage = size_t(1) << 21;
// The walk visits a block's arrays in random order: on 2 MB pages, where the
// system offers them on request, it misses the address cache far less. A
// fresh 2 MB page also costs about as much to map and clear as a dozen pages
// of 4 KB (on a virtual machine, some 0.1 ms against 8-13 us each), so the
// two-thread decoder's own table gains from 2 MB pages once a block's links
// pass 256 KB. The record's region asks for them at once: a block of any
// size keeps its three arrays together there, on one page up to some 300K
// rows.
constexpr int32_t kHugeFromRows = int32_t(1) << 16;

size_t pageRounded(size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

// Where a block of `rows` rows keeps its table of links and its bytes in the
// record's region: behind the last column and the walk's scratch, each on a
// cache line of its own.
struct BlockLayout {
    size_t links, block, end;
};
BlockLayout blockLayout(size_t rows) {
    constexpr size_t kLine = 64;
    const auto lineRounded = [](size_t bytes) { return (bytes + kLine - 1) & ~(kLine - 1); };
    const size_t links = lineRounded(std::max(rows, walkScratchBytes(rows)));
    const size_t block = lineRounded(links + rows * sizeof(uint32_t));
    return {links, block, block + rows};
}

// Without arrays (a block size of 0, whose blocks hold no rows) the
// pointers stay null.
void placeArrays(DecoderState& s, size_t rows) {
    if (!s.arrays) return;
    const BlockLayout layout = blockLayout(rows);
    s.links = reinterpret_cast<uint32_t*>(s.arrays.get() + layout.links);
    s.block = s.arrays.get() + layout.block;
}

}  // namespace

void* allocatePageAligned(size_t bytes) { return std::aligned_alloc(kHugePage, pageRounded(bytes)); }

uint32_t* allocateLinks(size_t n) { return static_cast<uint32_t*>(allocatePageAligned(n * sizeof(uint32_t))); }

bool wantsHugePages(int32_t rows) { return rows >= kHugeFromRows; }

void askForHugePages(void* array, size_t bytes) {
#ifdef MADV_HUGEPAGE
    madvise(array, pageRounded(bytes), MADV_HUGEPAGE);
#endif
}

bool setDecompressStructureSizes(DecoderState& s, int32_t newSize100k) {
    if (newSize100k == s.blockSize100k) return true;
    s.blockSize100k = newSize100k;
    s.arrays.reset();
    s.ll = s.block = nullptr;
    s.links = nullptr;
    s.pipeline.reset();
    if (newSize100k == 0) return true;
    const size_t n = size_t(blockBytes(newSize100k));
    const size_t bytes = blockLayout(n).end;
    s.arrays.reset(static_cast<uint8_t*>(allocatePageAligned(bytes)));
    if (!s.arrays) {
        s.blockSize100k = 0;
        return false;
    }
    // The pages are first written while a block's values are decoded,
    // before its length is known: large block sizes ask for 2 MB pages at
    // once.
    if (wantsHugePages(int32_t(n))) askForHugePages(s.arrays.get(), bytes);
    s.ll = s.arrays.get();
    placeFullBlockArrays(s);
    return true;
}

void releaseBlockArrays(DecoderState& s) { setDecompressStructureSizes(s, 0); }

void placeFullBlockArrays(DecoderState& s) { placeArrays(s, size_t(blockBytes(s.blockSize100k))); }

[[gnu::flatten]] bool decodeValuesToFront(DecoderState& s, MtfExpander& expander, size_t count) {
    return decodeValuesInto(s, expander, count);
}

namespace {
struct ArrayFill {
    uint16_t* values;
    uint32_t& count;
    bool put(int32_t value) {
        values[count++] = uint16_t(value);
        return value == END_OF_BLOCK;
    }
};
}  // namespace

bool decodeValuesToArray(DecoderState& s, uint16_t* values, uint32_t& count, uint32_t room) {
    ArrayFill fill{values, count};
    return count < room && decodeValuesInto(s, fill, room - count);
}

bool moveValuesToFront(MtfExpander& expander, const uint16_t* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (expander.put(values[i])) return true;
    return false;
}

int32_t getAndMoveToFrontDecode(DecoderState& s) {
    const int32_t tmpOrigPtr = getInt32(s);
    MtfExpander expander;
    expander.startBlock(s.ll, blockBytes(s.blockSize100k));
    decodeValuesToFront(s, expander, SIZE_MAX);
    s.last = expander.last();
    std::memcpy(s.byteCounts, expander.counts(), sizeof s.byteCounts);
    s.origPtr = originRow(tmpOrigPtr);
    return tmpOrigPtr < 0 ? 1 : 0;
}

int32_t originRow(int32_t tmpOrigPtr) {
    // 64-bit so that the most negative value cannot overflow.
    const int64_t origin = tmpOrigPtr < 0 ? -int64_t(tmpOrigPtr) - 1 : int64_t(tmpOrigPtr) - 1;
    return origin > INT32_MAX ? INT32_MAX : int32_t(origin);
}

void firstRowsOf(const uint32_t (&counts)[256], uint32_t (&first)[256]) {
    uint32_t sum = 0;
    for (int ch = 0; ch < 256; ++ch) {
        first[ch] = sum;
        sum += counts[ch];
    }
}

// Four rows at a time: each takes its byte's next row, plus one for each row
// before it in the group with the same byte; the stores then leave the
// highest of those. The last column is made of runs, and one row after
// another through memory would wait for each store.
void fillLinksUp(const uint8_t* ll, int32_t from, int32_t to, uint32_t (&next)[256], uint32_t* links) {
    int32_t i = from;
    for (; i + 4 <= to; i += 4) {
        const uint32_t b0 = ll[i], b1 = ll[i + 1], b2 = ll[i + 2], b3 = ll[i + 3];
        const uint32_t r0 = next[b0];
        const uint32_t r1 = next[b1] + (b1 == b0);
        const uint32_t r2 = next[b2] + (b2 == b0) + (b2 == b1);
        const uint32_t r3 = next[b3] + (b3 == b0) + (b3 == b1) + (b3 == b2);
        links[i] = r0 << 8 | b0;
        links[i + 1] = r1 << 8 | b1;
        links[i + 2] = r2 << 8 | b2;
        links[i + 3] = r3 << 8 | b3;
        next[b0] = r0 + 1;
        next[b1] = r1 + 1;
        next[b2] = r2 + 1;
        next[b3] = r3 + 1;
    }
    for (; i < to; ++i) links[i] = next[ll[i]]++ << 8 | ll[i];
}

// The same from the top down: each row takes the row below its byte's
// lowest so far, less one for each row above it in the group with the same
// byte; the stores leave the lowest.
void fillLinksDown(const uint8_t* ll, int32_t from, int32_t to, uint32_t (&end)[256], uint32_t* links) {
    int32_t i = to;
    for (; i - 4 >= from; i -= 4) {
        const uint32_t b0 = ll[i - 1], b1 = ll[i - 2], b2 = ll[i - 3], b3 = ll[i - 4];
        const uint32_t r0 = end[b0] - 1;
        const uint32_t r1 = end[b1] - 1 - (b1 == b0);
        const uint32_t r2 = end[b2] - 1 - (b2 == b0) - (b2 == b1);
        const uint32_t r3 = end[b3] - 1 - (b3 == b0) - (b3 == b1) - (b3 == b2);
        links[i - 1] = r0 << 8 | b0;
        links[i - 2] = r1 << 8 | b1;
        links[i - 3] = r2 << 8 | b2;
        links[i - 4] = r3 << 8 | b3;
        end[b0] = r0;
        end[b1] = r1;
        end[b2] = r2;
        end[b3] = r3;
    }
    while (i > from) {
        --i;
        links[i] = --end[ll[i]] << 8 | ll[i];
    }
}

void buildLinks(const uint8_t* ll, int32_t last, const uint32_t (&counts)[256], uint32_t* links) {
    uint32_t next[256];  // the next row of each byte's rows in the first column
    firstRowsOf(counts, next);
    fillLinksUp(ll, 0, last + 1, next, links);
}

uint32_t* linksForRows(uint32_t* links, bool& onHugePages, int32_t blockSize100k, int32_t rows) {
    if (!onHugePages && wantsHugePages(rows)) {
        askForHugePages(links, size_t(blockBytes(blockSize100k)) * sizeof(uint32_t));
        onHugePages = true;
    }
    return links;
}

void undoReversibleTransformation(DecoderState& s) {
    const size_t rows = size_t(s.last + 1);
    placeArrays(s, rows);
    buildLinks(s.ll, s.last, s.byteCounts, s.links);
    // The last column is no longer needed: it serves as the walk's scratch,
    // with room up to the links.
    if (!s.walk) s.walk.reset(new (std::nothrow) SharedWalk);
    if (s.walk)
        walkRowLinks(s.links, s.origPtr, s.last, s.block, s.ll, blockLayout(rows).links, *s.walk);
    else
        walkRowLinks(s.links, s.origPtr, s.last, s.block, s.ll);
}

void spotBlock(uint8_t* block, int32_t last, int32_t weAreCompressing) {
    forEachSpot(last, [&](int32_t pos) { block[pos] = weAreCompressing ? uint8_t(block[pos] + 1) : uint8_t(block[pos] - 1); });
}

}  // namespace zavex
