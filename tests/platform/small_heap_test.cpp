// The extractor program's own heap (platform/static_runtime): blocks of
// every size and alignment, kept whole while others come and go on many
// threads, and freed blocks used again.
#include "small_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

namespace {

using zavex::heap_allocate;
using zavex::heap_release;
using zavex::heap_resize;
using zavex::heap_usable_size;

bool aligned(const void* block, size_t alignment) { return uintptr_t(block) % alignment == 0; }

TEST(SmallHeap, BlocksOfEverySizeAndAlignment) {
    // Around each size class's edges, the largest small block and mapped ones.
    const size_t sizes[] = {0, 1, 15, 16, 17, 32, 33, 48, 100, 1000, 4096, 65520, 131056, 131057, 1 << 20, 3000001};
    for (const size_t alignment : {size_t(1), size_t(16), size_t(64), size_t(4096), size_t(1) << 21})
        for (const size_t size : sizes) {
            SCOPED_TRACE(testing::Message() << size << " bytes aligned to " << alignment);
            uint8_t* block = static_cast<uint8_t*>(heap_allocate(size, alignment));
            ASSERT_NE(block, nullptr);
            EXPECT_TRUE(aligned(block, alignment < 16 ? 16 : alignment));
            const size_t room = heap_usable_size(block);
            EXPECT_GE(room, size);
            std::memset(block, 0xa5, room);
            // Grown, it keeps its bytes; within its room it stays.
            EXPECT_EQ(heap_resize(block, room), block);
            uint8_t* grown = static_cast<uint8_t*>(heap_resize(block, room + 1));
            ASSERT_NE(grown, nullptr);
            EXPECT_GE(heap_usable_size(grown), room + 1);
            for (size_t i = 0; i < room; ++i) ASSERT_EQ(grown[i], 0xa5) << i;
            heap_release(grown);
        }
    heap_release(nullptr);
}

TEST(SmallHeap, SizesNoSystemCanGiveAreRefused) {
    EXPECT_EQ(heap_allocate(SIZE_MAX), nullptr);
    EXPECT_EQ(heap_allocate(SIZE_MAX - 8, 64), nullptr);
    EXPECT_EQ(heap_allocate(SIZE_MAX / 2 + 1), nullptr);
    void* block = heap_allocate(10);
    EXPECT_EQ(heap_resize(block, SIZE_MAX), nullptr);
    heap_release(block);  // still its own after the refusal
}

TEST(SmallHeap, FreedBlocksAreUsedAgain) {
    // The heap stays as large as what is in use at once, not as all that
    // was ever asked for.
    for (const size_t size : {size_t(24), size_t(700), size_t(100000)}) {
        void* first = heap_allocate(size);
        heap_release(first);
        for (int round = 0; round < 1000; ++round) {
            void* again = heap_allocate(size);
            ASSERT_EQ(again, first) << size;
            heap_release(again);
        }
    }
}

// Many more threads than processors, each keeping blocks of its own filled
// with its own byte while it frees, grows and allocates others: no block is
// given twice, and none is written by another thread.
TEST(SmallHeap, ThreadsKeepTheirBlocksWhole) {
    const unsigned threads = 4 * std::max(2u, std::thread::hardware_concurrency());
    std::vector<std::thread> running;
    std::vector<int> faults(threads, 0);
    for (unsigned t = 0; t < threads; ++t)
        running.emplace_back([t, &faults] {
            std::mt19937 random(t);
            struct Held {
                uint8_t* block;
                size_t size;
            };
            std::vector<Held> held;
            const uint8_t mark = uint8_t(t + 1);
            const auto whole = [&](const Held& h) {
                for (size_t i = 0; i < h.size; ++i)
                    if (h.block[i] != mark) return false;
                return true;
            };
            for (int step = 0; step < 4000; ++step) {
                const unsigned what = random() % 8;
                if (what < 3 && !held.empty()) {
                    const size_t k = random() % held.size();
                    faults[t] += !whole(held[k]);
                    heap_release(held[k].block);
                    held[k] = held.back();
                    held.pop_back();
                } else if (what == 3 && !held.empty()) {
                    Held& h = held[random() % held.size()];
                    faults[t] += !whole(h);
                    const size_t size = h.size * 2 + 1;
                    h.block = static_cast<uint8_t*>(heap_resize(h.block, size));
                    std::memset(h.block, mark, size);
                    h.size = size;
                } else {
                    // Mostly small, now and then one that is mapped on its own.
                    const size_t size = what == 7 && step % 64 == 0 ? 200000 + random() % 100000 : random() % 2000;
                    const size_t alignment = what == 6 ? 64 : 16;
                    Held h{static_cast<uint8_t*>(heap_allocate(size, alignment)), size};
                    if (!h.block || !aligned(h.block, alignment)) ++faults[t];
                    if (!h.block) continue;
                    std::memset(h.block, mark, size);
                    held.push_back(h);
                }
            }
            for (const Held& h : held) {
                faults[t] += !whole(h);
                heap_release(h.block);
            }
        });
    for (std::thread& thread : running) thread.join();
    for (unsigned t = 0; t < threads; ++t) EXPECT_EQ(faults[t], 0) << "thread " << t;
}

}  // namespace
