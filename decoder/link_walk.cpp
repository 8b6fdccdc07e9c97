#include "link_walk.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zavex {
namespace {

constexpr uint32_t kMark = 1u << 31;         // the row starts a stretch
constexpr uint32_t kRowBits = 0x7FFFFF00u;  // row << 8, without the mark
constexpr uint32_t kNoChunk = UINT32_MAX;
// Many short stretches, of which each thread follows kInFlight at a time
// and takes the next as one ends: the walk keeps its cache misses
// overlapping to the end, and threads that share it finish together. The
// link of each stretch's next row is fetched as soon as that row is known,
// so the misses in flight are not bounded by how many steps the processor
// looks ahead.
constexpr uint32_t kStretches = 256;  // and one at the origin row
constexpr int kInFlight = 64;
constexpr uint32_t kChunk = 1024;
// A stretch wastes at most part of its last chunk: this many spare chunks
// beyond the scratch area's always suffice.
constexpr uint32_t kSpareChunks = kStretches + 2;
constexpr uint32_t kMaxRows = 1u << 21;
constexpr uint32_t kMaxChunks = kMaxRows / kChunk + kSpareChunks;
constexpr int32_t kWalkInStretchesFrom = 1 << 16;

void walkPlain(const uint32_t* links, uint32_t row, int64_t j, uint8_t* block) {
    for (; j >= 0; --j) {
        const uint32_t link = links[row];
        block[j] = uint8_t(link);
        row = (link & kRowBits) >> 8;
    }
}

}  // namespace

// The bytes met from a marked row up to the next marked row (or to `end`,
// where the stretch ran out of room), in a chain of chunks.
struct SharedWalk::Stretch {
    uint32_t start = 0, end = 0, length = 0;
    uint32_t chunks = 0;  // taken so far
    uint32_t firstChunk = kNoChunk, lastChunk = kNoChunk;
};

SharedWalk::SharedWalk()
    : spareChunks_(new (std::nothrow) uint8_t[size_t(kSpareChunks) * kChunk]),
      chunkAfter_(new (std::nothrow) uint32_t[kMaxChunks]),
      stretches_(new (std::nothrow) Stretch[kStretches + 1]) {}

SharedWalk::~SharedWalk() = default;

void SharedWalk::begin(uint32_t* links, int32_t origPtr, int32_t last, uint8_t* block, uint8_t* scratch,
                       size_t scratchBytes) {
    links_ = links;
    rows_ = uint32_t(last + 1);
    origPtr_ = uint32_t(origPtr);
    block_ = block;
    scratch_ = scratch;
    // Chunks are taken in order: those that fit in the scratch first.
    chunkLimit_ = rows_ / kChunk + kSpareChunks;
    scratchChunks_ = uint32_t(std::min<size_t>(std::max<size_t>(scratchBytes, rows_) / kChunk, chunkLimit_));
    nextChunk_.store(0, std::memory_order_relaxed);
    nextStretch_.store(0, std::memory_order_relaxed);
    stretchCount_ = 0;
    if (!scratch || last < kWalkInStretchesFrom || !spareChunks_ || !chunkAfter_ || !stretches_) return;
    // Evenly spread starts, and the origin row among them in order: the
    // block's last bytes then come from a stretch too, not from a walk one
    // row at a time in assemble().
    bool originPlaced = false;
    for (uint32_t k = 0; k < kStretches; ++k) {
        const uint32_t start = uint32_t((uint64_t(k) * 2 + 1) * rows_ / (2 * kStretches));
        if (!originPlaced && origPtr_ <= start) {
            if (origPtr_ < start) addStretch(origPtr_);
            originPlaced = true;
        }
        addStretch(start);
    }
    if (!originPlaced) addStretch(origPtr_);
}

void SharedWalk::addStretch(uint32_t start) {
    Stretch& s = stretches_[stretchCount_++];
    s = Stretch{};
    s.start = s.end = start;
    links_[start] |= kMark;
}

void SharedWalk::walkStretches() {
    uint32_t row[kInFlight];
    uint8_t* out[kInFlight];
    uint8_t* outEnd[kInFlight];
    Stretch* stretch[kInFlight];
    int count = 0;
    // Puts the next untaken stretch that gets room in flight at `count`.
    const auto takeStretch = [&] {
        for (;;) {
            const uint32_t k = nextStretch_.fetch_add(1, std::memory_order_relaxed);
            if (k >= stretchCount_) return false;
            Stretch& s = stretches_[k];
            if (!takeChunk(s, out[count], outEnd[count])) continue;
            const uint32_t link = links_[s.start];
            *--out[count] = uint8_t(link);
            row[count] = (link & kRowBits) >> 8;
            __builtin_prefetch(links_ + row[count]);
            stretch[count++] = &s;
            return true;
        }
    };
    while (count < kInFlight && takeStretch()) {
    }
    while (count > 0) {
        for (int a = 0; a < count;) {
            Stretch& s = *stretch[a];
            const uint32_t link = links_[row[a]];
            if ((link & kMark) || (out[a] == outEnd[a] && !takeChunk(s, out[a], outEnd[a]))) {
                s.end = row[a];
                // Full chunks, and what the last one holds from its end down.
                s.length = (s.chunks - 1) * kChunk + uint32_t(outEnd[a] + kChunk - out[a]);
                --count;
                row[a] = row[count];
                out[a] = out[count];
                outEnd[a] = outEnd[count];
                stretch[a] = stretch[count];
                takeStretch();
                continue;
            }
            *--out[a] = uint8_t(link);
            row[a] = (link & kRowBits) >> 8;
            __builtin_prefetch(links_ + row[a]);
            ++a;
        }
    }
}

void SharedWalk::assemble() {
    uint32_t row = origPtr_;
    int64_t j = int64_t(rows_) - 1;
    if (stretchCount_ == 0) {
        walkPlain(links_, row, j, block_);
        return;
    }
    while (j >= 0) {
        const uint32_t link = links_[row];
        const Stretch* s = (link & kMark) ? stretchAt(row) : nullptr;
        if (s && s->length > 0) {
            j = copyStretch(*s, j);
            row = s->end;
            continue;
        }
        block_[j--] = uint8_t(link);
        row = (link & kRowBits) >> 8;
    }
}

bool SharedWalk::takeChunk(Stretch& s, uint8_t*& out, uint8_t*& outEnd) {
    const uint32_t chunk = nextChunk_.fetch_add(1, std::memory_order_relaxed);
    if (chunk >= chunkLimit_) return false;
    if (s.firstChunk == kNoChunk) s.firstChunk = chunk;
    else chunkAfter_[s.lastChunk] = chunk;
    s.lastChunk = chunk;
    ++s.chunks;
    // Filled from its end down: the walk meets the block's bytes last first,
    // so a chunk then holds them in the block's order.
    outEnd = chunkData(chunk);
    out = outEnd + kChunk;
    return true;
}

uint8_t* SharedWalk::chunkData(uint32_t chunk) const {
    if (chunk < scratchChunks_) return scratch_ + size_t(chunk) * kChunk;
    return spareChunks_.get() + size_t(chunk - scratchChunks_) * kChunk;
}

// The starts rise with the stretch's index.
const SharedWalk::Stretch* SharedWalk::stretchAt(uint32_t row) const {
    const Stretch* end = stretches_.get() + stretchCount_;
    const Stretch* s = std::lower_bound(static_cast<const Stretch*>(stretches_.get()), end, row,
                                        [](const Stretch& a, uint32_t r) { return a.start < r; });
    return s != end && s->start == row ? s : nullptr;
}

// Copies the stretch (or as much as fits) to block[j], block[j-1], ...: the
// bytes met first end each chunk.
int64_t SharedWalk::copyStretch(const Stretch& s, int64_t j) const {
    uint32_t left = s.length;
    for (uint32_t chunk = s.firstChunk; left > 0 && j >= 0; chunk = chunkAfter_[chunk]) {
        uint32_t n = std::min(left, kChunk);
        if (int64_t(n) > j + 1) n = uint32_t(j + 1);
        std::memcpy(block_ + j + 1 - n, chunkData(chunk) + kChunk - n, n);
        j -= n;
        left -= n;
    }
    return j;
}

void walkRowLinks(uint32_t* links, int32_t origPtr, int32_t last, uint8_t* block, uint8_t* scratch,
                  size_t scratchBytes, SharedWalk& walk) {
    if (last < 0) return;
    if (!scratch || last < kWalkInStretchesFrom) {
        walkPlain(links, uint32_t(origPtr), last, block);
        return;
    }
    walk.begin(links, origPtr, last, block, scratch, scratchBytes);
    walk.walkStretches();
    walk.assemble();
}

void walkRowLinks(uint32_t* links, int32_t origPtr, int32_t last, uint8_t* block, uint8_t* scratch) {
    SharedWalk walk;
    walkRowLinks(links, origPtr, last, block, scratch, 0, walk);
}

size_t walkScratchBytes(size_t rows) { return (rows / kChunk + kSpareChunks) * size_t(kChunk); }

}  // namespace zavex
