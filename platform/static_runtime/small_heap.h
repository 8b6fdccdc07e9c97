// The heap of the small static extractor in a few hundred bytes: the
// compact C library's own allocator, with its checks of the heap's
// metadata, is some 8 KB of a program that every archive carries.
// compact_malloc.cpp puts it behind the C library's names there.
//
// Blocks of up to 128 KB come in 25 sizes (each power of two and one and a
// half times it), carved from 1 MB regions and kept, once freed, on a list
// of their size for the next block of that size; larger ones are mapped
// whole and unmapped when freed. Every block carries 16 bytes in front of
// it that say which it is. One lock for all threads.
#pragma once
#include <cstddef>

namespace zavex {

// A block of at least `size` bytes aligned to `alignment` (a power of two;
// 16 whatever is asked below it), or null when the system has no memory.
void* heap_allocate(size_t size, size_t alignment = 16);
// Null, or a block from heap_allocate or heap_resize.
void heap_release(void* block);
// The block with room for `size` bytes, its first bytes kept (the same
// block when it has the room); null when there is no memory (the block then
// stays).
void* heap_resize(void* block, size_t size);
// The bytes a block may hold.
size_t heap_usable_size(const void* block);

}  // namespace zavex
