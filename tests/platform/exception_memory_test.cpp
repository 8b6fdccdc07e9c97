// Where the extractor program's thrown exceptions live
// (platform/static_runtime/exception_memory.cpp, linked into this test in
// place of the C++ runtime's own): when the heap has no room, a thread's
// exception still reaches its handler, whatever the number of threads that
// throw at once.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

namespace {

void* volatile kept;  // so that the blocks taken below are not optimised away

// Takes what the calling thread's heap has left, and forbids it to grow.
void fill_the_heap() {
    struct rlimit limit {};
    getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = 0;  // below what the process has: nothing more is mapped
    setrlimit(RLIMIT_AS, &limit);
    for (size_t size = size_t(1) << 20; size >= 16; size /= 4)
        for (void* block; (block = std::malloc(size)) != nullptr;) kept = block;
}

TEST(ExceptionMemory, ManyThreadsThrowingWithTheHeapFullReachTheirHandlers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's allocator ends the process when its heap is full";
#endif
    // More threads than processors, each throwing again and again and
    // keeping each exception a moment, so that many are in flight at once.
    const auto run = [] {
        const unsigned threads = 4 * std::max(4u, std::thread::hardware_concurrency());
        constexpr unsigned kThrows = 50;
        std::atomic<unsigned> ready{0}, caught{0};
        std::atomic<bool> full{false};
        std::vector<std::thread> running;
        for (unsigned t = 0; t < threads; ++t)
            running.emplace_back([&] {
                std::free(std::malloc(64));  // the thread's own heap, made now
                ++ready;
                while (!full) std::this_thread::yield();
                fill_the_heap();
                for (unsigned k = 0; k < kThrows; ++k) {
                    try {
                        throw std::bad_alloc();
                    } catch (const std::bad_alloc&) {
                        usleep(200);
                        ++caught;
                    }
                }
            });
        while (ready < threads) std::this_thread::yield();
        fill_the_heap();
        full = true;
        for (std::thread& thread : running) thread.join();
        return caught == threads * kThrows;
    };
    EXPECT_EXIT(_exit(run() ? 0 : 1), testing::ExitedWithCode(0), "");
}

}  // namespace
