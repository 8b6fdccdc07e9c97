// Where the small static extractor's thrown exceptions live. The C++
// runtime's own allocator for them keeps an emergency arena of some 70 KB
// for exceptions thrown when the heap has no room, with code of its own to
// divide it (about 1 KB of the program). Here an exception is taken from the
// heap and, when the heap has no room, from a reserve of blocks. Each thread
// has few in flight at once (a Failure, a DecodeError or a std::bad_alloc,
// perhaps one more thrown and caught while it unwinds), but every worker
// may throw when the heap runs out: a thread that finds the reserve taken
// waits for a block to be given back, as the others' exceptions are caught.
//
// The runtime places its record of an exception (128 bytes on x86-64) in
// front of the thrown object, and a dependent exception (std::rethrow_exception)
// is a record of 112 bytes alone; both start zeroed.
#include <sched.h>
#include <stdlib.h>
#include <string.h>

#include <atomic>
#include <cstdint>
#include <exception>

namespace {

constexpr size_t kRecordBytes = 128;
constexpr size_t kDependentBytes = 112;
constexpr size_t kReserveBlocks = 16;  // (of no bytes in the file)
constexpr size_t kReserveBlockBytes = 1024;

alignas(16) unsigned char reserve[kReserveBlocks][kReserveBlockBytes];
std::atomic<bool> reserve_taken[kReserveBlocks];

// `bytes` zeroed in front, from the heap or else the reserve, once a block
// of either is free; the process ends, as the runtime's own allocator ends
// it, for an exception too large for the reserve.
void* exception_block(size_t bytes, size_t zeroed) {
    void* block = malloc(bytes);
    if (!block && bytes > kReserveBlockBytes) std::terminate();
    while (!block) {
        for (size_t i = 0; !block && i < kReserveBlocks; ++i)
            if (!reserve_taken[i].exchange(true)) block = reserve[i];
        if (!block) {
            sched_yield();
            block = malloc(bytes);
        }
    }
    memset(block, 0, zeroed);
    return block;
}

void release_block(void* block) {
    const uintptr_t at = uintptr_t(block), first = uintptr_t(reserve);
    if (at - first < sizeof reserve) reserve_taken[(at - first) / kReserveBlockBytes].store(false);
    else free(block);
}

}  // namespace

extern "C" {

void* __cxa_allocate_exception(size_t thrown_size) noexcept {
    return static_cast<unsigned char*>(exception_block(thrown_size + kRecordBytes, kRecordBytes)) + kRecordBytes;
}

void __cxa_free_exception(void* thrown) noexcept { release_block(static_cast<unsigned char*>(thrown) - kRecordBytes); }

void* __cxa_allocate_dependent_exception() noexcept { return exception_block(kDependentBytes, kDependentBytes); }

void __cxa_free_dependent_exception(void* dependent) noexcept { release_block(dependent); }

}  // extern "C"
