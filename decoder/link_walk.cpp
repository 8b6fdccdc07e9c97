#include "link_walk.h"

#include <cstring>

namespace zavex {
namespace {

constexpr uint32_t kMark = 1u << 31;         // the row starts a stretch
constexpr uint32_t kRowBits = 0x7FFFFF00u;  // row << 8, without the mark
constexpr int kStretches = 32;
constexpr size_t kChunk = 4096;
constexpr int32_t kWalkInStretchesFrom = 1 << 16;

void walkPlain(const uint32_t* links, int32_t origPtr, int32_t last, uint8_t* block) {
    uint32_t link = links[origPtr];
    for (int32_t j = last; j >= 0; --j) {
        block[j] = uint8_t(link);
        link = links[(link & kRowBits) >> 8];
    }
}

// The bytes met from a marked row up to the next marked row, in chunks of
// the scratch area. A stretch that runs out of chunks ends early, at `end`.
struct Stretch {
    uint32_t start = 0, end = 0, length = 0;
    uint32_t chunks[512];  // indexes of its chunks, in order (a block has at most 489)
    uint32_t chunkCount = 0;
};

class StretchWalker {
public:
    StretchWalker(uint32_t* links, int32_t last, uint8_t* scratch)
        : links_(links), rows_(uint32_t(last) + 1), scratch_(scratch), freeChunks_(rows_ / kChunk) {}

    void markStarts() {
        for (int k = 0; k < kStretches; ++k) {
            stretches_[k].start = uint32_t((uint64_t(k) * 2 + 1) * rows_ / (2 * kStretches));
            links_[stretches_[k].start] |= kMark;
        }
    }

    // Follows all stretches at once, each up to the next marked row.
    void walkStretches() {
        uint32_t row[kStretches];
        uint8_t* out[kStretches];
        uint8_t* outEnd[kStretches];
        int active[kStretches];
        int count = 0;
        for (int k = 0; k < kStretches; ++k) {
            Stretch& s = stretches_[k];
            const uint32_t link = links_[s.start];
            row[k] = s.start;
            out[k] = outEnd[k] = nullptr;
            s.end = s.start;
            if (!takeChunk(s, out[k], outEnd[k])) continue;
            *out[k]++ = uint8_t(link);
            s.length = 1;
            row[k] = (link & kRowBits) >> 8;
            s.end = row[k];
            active[count++] = k;
        }
        while (count > 0) {
            for (int a = 0; a < count;) {
                const int k = active[a];
                const uint32_t link = links_[row[k]];
                if ((link & kMark) || (out[k] == outEnd[k] && !takeChunk(stretches_[k], out[k], outEnd[k]))) {
                    stretches_[k].end = row[k];
                    active[a] = active[--count];
                    continue;
                }
                *out[k]++ = uint8_t(link);
                ++stretches_[k].length;
                row[k] = (link & kRowBits) >> 8;
                ++a;
            }
        }
    }

    // Writes the block from its end: row by row, and a whole stretch at a
    // time where one starts.
    void assemble(uint32_t origPtr, uint8_t* block) {
        uint32_t row = origPtr;
        int64_t j = int64_t(rows_) - 1;
        while (j >= 0) {
            const uint32_t link = links_[row];
            const Stretch* s = (link & kMark) ? stretchAt(row) : nullptr;
            if (s && s->length > 0) {
                j = copyStretch(*s, block, j);
                row = s->end;
                continue;
            }
            block[j--] = uint8_t(link);
            row = (link & kRowBits) >> 8;
        }
    }

private:
    bool takeChunk(Stretch& s, uint8_t*& out, uint8_t*& outEnd) {
        if (nextChunk_ >= freeChunks_ || s.chunkCount == sizeof s.chunks / sizeof s.chunks[0]) return false;
        s.chunks[s.chunkCount++] = nextChunk_;
        out = scratch_ + size_t(nextChunk_++) * kChunk;
        outEnd = out + kChunk;
        return true;
    }
    const Stretch* stretchAt(uint32_t row) const {
        for (const Stretch& s : stretches_)
            if (s.start == row) return &s;
        return nullptr;
    }
    // Copies the stretch (or as much as fits) to block[j], block[j-1], ...
    int64_t copyStretch(const Stretch& s, uint8_t* block, int64_t j) const {
        uint32_t left = s.length;
        for (uint32_t c = 0; c < s.chunkCount && left > 0 && j >= 0; ++c) {
            const uint8_t* in = scratch_ + size_t(s.chunks[c]) * kChunk;
            uint32_t n = left < kChunk ? left : uint32_t(kChunk);
            if (int64_t(n) > j + 1) n = uint32_t(j + 1);
            uint8_t* to = block + j;
            for (uint32_t i = 0; i < n; ++i) to[-int64_t(i)] = in[i];
            j -= n;
            left -= n;
        }
        return j;
    }

    uint32_t* links_;
    const uint32_t rows_;
    uint8_t* scratch_;
    const uint32_t freeChunks_;
    uint32_t nextChunk_ = 0;
    Stretch stretches_[kStretches];
};

}  // namespace

void walkRowLinks(uint32_t* links, int32_t origPtr, int32_t last, uint8_t* block, uint8_t* scratch) {
    if (last < 0) return;
    if (!scratch || last < kWalkInStretchesFrom) {
        walkPlain(links, origPtr, last, block);
        return;
    }
    StretchWalker walker(links, last, scratch);
    walker.markStarts();
    walker.walkStretches();
    walker.assemble(uint32_t(origPtr), block);
}

}  // namespace zavex
