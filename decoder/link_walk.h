// The walk over a block's row links that yields its bytes, last byte first.
#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zavex {

// Writes block[last], block[last-1], ..., block[0]: the byte of row
// origPtr, then of each row's predecessor in turn. The links form a
// permutation of the rows 0..last (each word: row << 8 | byte, rows below
// 2^21). With `scratch` (at least last+1 bytes that may be overwritten) the
// walk follows many stretches of the permutation, several at once, so their
// cache misses overlap; the bytes written are the same. The mark bit of the
// links it uses is left set.
void walkRowLinks(uint32_t* links, int32_t origPtr, int32_t last, uint8_t* block, uint8_t* scratch);

// The same walk in three phases, so that threads can share it: begin() on
// one thread; then walkStretches() on any number of threads at the same
// time, each taking stretches that no other has taken; then, once every one
// of those calls has returned and its thread has synchronised with this one
// (through a lock), assemble() writes the block. One object serves block
// after block.
class SharedWalk {
public:
    SharedWalk();
    ~SharedWalk();
    SharedWalk(const SharedWalk&) = delete;
    SharedWalk& operator=(const SharedWalk&) = delete;

    // Prepares the walk of a block (the arguments of walkRowLinks; `scratch`
    // may be null). Small blocks, or without scratch, have no stretches:
    // assemble() then walks them alone. Scratch of `scratchBytes` (more than
    // last+1) spares the walk the pages of chunks of its own; with
    // walkScratchBytes it needs none.
    void begin(uint32_t* links, int32_t origPtr, int32_t last, uint8_t* block, uint8_t* scratch,
               size_t scratchBytes = 0);
    // Whether stretches remain that no thread has taken yet.
    bool stretchesLeft() const { return nextStretch_.load(std::memory_order_relaxed) < stretchCount_; }
    // Follows stretches, up to 64 at once, until none is left to take.
    void walkStretches();
    // Writes the block from its end: a stretch at a time where one starts,
    // row by row elsewhere.
    void assemble();

private:
    struct Stretch;
    void addStretch(uint32_t start);
    bool takeChunk(Stretch& s, uint8_t*& out, uint8_t*& outEnd);
    uint8_t* chunkData(uint32_t chunk) const;
    const Stretch* stretchAt(uint32_t row) const;
    int64_t copyStretch(const Stretch& s, int64_t j) const;

    uint32_t* links_ = nullptr;
    uint32_t rows_ = 0, origPtr_ = 0;
    uint8_t* block_ = nullptr;
    uint8_t* scratch_ = nullptr;
    uint32_t scratchChunks_ = 0, chunkLimit_ = 0, stretchCount_ = 0;
    // Chunks past the scratch area's, so that no stretch runs short of room.
    std::unique_ptr<uint8_t[]> spareChunks_;
    std::unique_ptr<uint32_t[]> chunkAfter_;  // the next chunk of the same stretch
    std::unique_ptr<Stretch[]> stretches_;
    // Taken by the walking threads: on lines of their own.
    alignas(128) std::atomic<uint32_t> nextStretch_{0};
    alignas(128) std::atomic<uint32_t> nextChunk_{0};
    [[maybe_unused]] char pad_[128 - sizeof(std::atomic<uint32_t>)] = {};
};

// walkRowLinks with a walk object of the caller's, whose chunk arrays then
// serve block after block, and scratch of `scratchBytes` (SharedWalk::begin).
void walkRowLinks(uint32_t* links, int32_t origPtr, int32_t last, uint8_t* block, uint8_t* scratch,
                  size_t scratchBytes, SharedWalk& walk);

// Scratch in which the walk of a block of `rows` rows needs no chunks of
// its own.
size_t walkScratchBytes(size_t rows);

}  // namespace zavex
