// The C library's allocation functions for the small static extractor, on
// small_heap (the compact C library's own allocator is some 8 KB). No child
// of a fork allocates before it runs its program (stored_command), so the
// heap's lock needs nothing at a fork.
#include <errno.h>
#include <stdlib.h>
#include <string.h>

#include "small_heap.h"

namespace {
void* or_no_memory(void* block) {
    if (!block) errno = ENOMEM;
    return block;
}
bool valid_alignment(size_t alignment) { return alignment && (alignment & (alignment - 1)) == 0; }
}  // namespace

extern "C" {

void* malloc(size_t size) { return or_no_memory(zavex::heap_allocate(size)); }
// The name the C library's own parts allocate by (its time zone's name).
void* __libc_malloc(size_t size) { return malloc(size); }

void free(void* block) { zavex::heap_release(block); }

void* calloc(size_t count, size_t size) {
    size_t bytes;
    if (__builtin_mul_overflow(count, size, &bytes)) return or_no_memory(nullptr);
    void* block = malloc(bytes);
    if (block) memset(block, 0, bytes);
    return block;
}

void* realloc(void* block, size_t size) { return or_no_memory(zavex::heap_resize(block, size)); }

void* aligned_alloc(size_t alignment, size_t size) {
    if (!valid_alignment(alignment)) {
        errno = EINVAL;
        return nullptr;
    }
    return or_no_memory(zavex::heap_allocate(size, alignment));
}

int posix_memalign(void** block, size_t alignment, size_t size) {
    if (!valid_alignment(alignment) || alignment % sizeof(void*)) return EINVAL;
    void* made = zavex::heap_allocate(size, alignment);
    if (!made) return ENOMEM;
    *block = made;
    return 0;
}

size_t malloc_usable_size(void* block) { return block ? zavex::heap_usable_size(block) : 0; }

}  // extern "C"
