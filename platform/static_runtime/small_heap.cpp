#include "small_heap.h"

#include <pthread.h>
#include <sys/mman.h>

#include <cstdint>
#include <cstring>

namespace zavex {
namespace {

constexpr size_t kHeader = 16;
constexpr size_t kSmallest = 32;                     // a block with its header
constexpr size_t kLargestSmall = size_t(128) << 10;  // with its header
constexpr size_t kRegion = size_t(1) << 20;
constexpr size_t kPage = 4096;
constexpr uint32_t kClasses = 25;
constexpr uint32_t kMapped = kClasses;      // mapped on its own
constexpr uint32_t kInner = kClasses + 1;  // an aligned block inside another

// In front of every block.
struct Header {
    uint32_t kind;  // a size class, kMapped or kInner
    uint32_t unused;
    size_t extent;  // kMapped: the mapping's length; kInner: how far the outer block lies before it
};
static_assert(sizeof(Header) == kHeader, "a header keeps blocks 16-byte aligned");

// A free block, on the list of its size.
struct FreeBlock {
    FreeBlock* next;
};

pthread_mutex_t heap_lock = PTHREAD_MUTEX_INITIALIZER;
FreeBlock* free_blocks[kClasses];
char* region_at = nullptr;
char* region_end = nullptr;

Header* header_of(const void* block) { return reinterpret_cast<Header*>(const_cast<char*>(static_cast<const char*>(block)) - kHeader); }

// The bytes of a block of size class `k`, its header included.
size_t class_bytes(uint32_t k) {
    if (k == 0) return kSmallest;
    const unsigned power = (k - 1) / 2 + 5;
    return (k - 1) % 2 ? size_t(2) << power : size_t(3) << (power - 1);
}

// The size class of a block of `total` bytes with its header (more than
// kSmallest, at most kLargestSmall): 2^p < total <= 2^(p+1), in the lower or
// the upper half of that.
uint32_t class_of(size_t total) {
    if (total <= kSmallest) return 0;
    const unsigned power = 63 - unsigned(__builtin_clzll(total - 1));
    const unsigned upper = ((total - 1) >> (power - 1)) & 1;
    return 2 * (power - 5) + upper + 1;
}

void* map(size_t bytes) {
    void* at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return at == MAP_FAILED ? nullptr : at;
}

// A block of size class `k`: a freed one, or the next of the region.
void* take_small(uint32_t k) {
    const size_t bytes = class_bytes(k);
    pthread_mutex_lock(&heap_lock);
    char* block = reinterpret_cast<char*>(free_blocks[k]);
    if (block) {
        free_blocks[k] = free_blocks[k]->next;
        block -= kHeader;
    } else {
        if (size_t(region_end - region_at) < bytes) {
            // (What was left of the last region, less than a block, stays unused.)
            char* region = static_cast<char*>(map(kRegion));
            if (region) {
                region_at = region;
                region_end = region + kRegion;
            }
        }
        if (size_t(region_end - region_at) >= bytes) {
            block = region_at;
            region_at += bytes;
        }
    }
    pthread_mutex_unlock(&heap_lock);
    if (!block) return nullptr;
    reinterpret_cast<Header*>(block)->kind = k;
    return block + kHeader;
}

void* plain_allocate(size_t size) {
    if (size > SIZE_MAX / 2) return nullptr;
    if (size + kHeader <= kLargestSmall) return take_small(class_of(size + kHeader));
    const size_t bytes = (size + kHeader + kPage - 1) & ~(kPage - 1);
    Header* mapped = static_cast<Header*>(map(bytes));
    if (!mapped) return nullptr;
    mapped->kind = kMapped;
    mapped->extent = bytes;
    return mapped + 1;
}

}  // namespace

void* heap_allocate(size_t size, size_t alignment) {
    if (alignment <= kHeader) return plain_allocate(size);
    if (size > SIZE_MAX / 2 || alignment > SIZE_MAX / 4) return nullptr;
    char* outer = static_cast<char*>(plain_allocate(size + alignment));
    if (!outer) return nullptr;
    char* inner = reinterpret_cast<char*>((uintptr_t(outer) + alignment - 1) & ~uintptr_t(alignment - 1));
    if (inner == outer) return outer;
    // Both are 16-byte aligned: its header lies within the outer block.
    Header* header = header_of(inner);
    header->kind = kInner;
    header->extent = size_t(inner - outer);
    return inner;
}

void heap_release(void* block) {
    if (!block) return;
    Header* header = header_of(block);
    if (header->kind == kInner) {
        block = static_cast<char*>(block) - header->extent;
        header = header_of(block);
    }
    if (header->kind == kMapped) {
        munmap(header, header->extent);
        return;
    }
    FreeBlock* freed = static_cast<FreeBlock*>(block);
    pthread_mutex_lock(&heap_lock);
    freed->next = free_blocks[header->kind];
    free_blocks[header->kind] = freed;
    pthread_mutex_unlock(&heap_lock);
}

size_t heap_usable_size(const void* block) {
    const Header* header = header_of(block);
    size_t offset = 0;
    if (header->kind == kInner) {
        offset = header->extent;
        header = header_of(static_cast<const char*>(block) - offset);
    }
    const size_t bytes = header->kind == kMapped ? header->extent : class_bytes(header->kind);
    return bytes - kHeader - offset;
}

void* heap_resize(void* block, size_t size) {
    if (!block) return heap_allocate(size);
    const size_t room = heap_usable_size(block);
    if (size <= room) return block;
    void* moved = heap_allocate(size);
    if (!moved) return nullptr;
    std::memcpy(moved, block, room);
    heap_release(block);
    return moved;
}

}  // namespace zavex
