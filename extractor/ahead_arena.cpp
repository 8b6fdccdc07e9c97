#include "ahead_arena.h"

#include <sys/mman.h>

#include <algorithm>
#include <cassert>

namespace zavex {
namespace {

constexpr size_t kHugePage = size_t(1) << 21;

}  // namespace

AheadArena::AheadArena(size_t capacity) {
    capacity_ = (capacity + kHugePage - 1) & ~(kHugePage - 1);
    // Mapped with a page to spare, so that the region can start on one.
    void* mapped = mmap(nullptr, capacity_ + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    const uintptr_t start = (reinterpret_cast<uintptr_t>(mapped) + kHugePage - 1) & ~(kHugePage - 1);
    const size_t before = start - reinterpret_cast<uintptr_t>(mapped);
    if (before) munmap(mapped, before);
    if (kHugePage - before) munmap(reinterpret_cast<void*>(start + capacity_), kHugePage - before);
    base_ = reinterpret_cast<uint8_t*>(start);
#ifdef MADV_HUGEPAGE
    madvise(base_, capacity_, MADV_HUGEPAGE);
#endif
}

AheadArena::~AheadArena() {
    if (base_) munmap(base_, capacity_);
}

uint8_t* AheadArena::take(size_t index, size_t size) {
    if (!base_ || size > capacity_) return nullptr;
    assert(std::none_of(spans_.begin() + long(first_), spans_.end(),
                        [&](const Span& s) { return s.index == index && !s.given_back; }));
    size_t offset;
    if (!holds_spans()) {
        offset = 0;
    } else {
        const size_t tail = oldest().offset;
        if (head_ > tail) {
            // Free: from the head to the end, and from the start to the tail.
            if (capacity_ - head_ >= size)
                offset = head_;
            else if (tail >= size)
                offset = 0;
            else
                return nullptr;
        } else {
            // Free: from the head (which has wrapped) to the tail.
            if (tail - head_ < size) return nullptr;
            offset = head_;
        }
    }
    spans_.push_back(Span{index, offset, size, false});
    head_ = offset + size;
    assert(consistent());
    return base_ + offset;
}

void AheadArena::give_back(size_t index) {
    for (size_t i = first_; i < spans_.size(); ++i)
        if (spans_[i].index == index) spans_[i].given_back = true;
    while (holds_spans() && oldest().given_back) ++first_;
    if (!holds_spans()) {
        spans_.clear();
        first_ = 0;
        head_ = 0;
    } else if (first_ >= 64 && first_ * 2 >= spans_.size()) {
        spans_.erase(spans_.begin(), spans_.begin() + long(first_));
        first_ = 0;
    }
    assert(consistent());
}

bool AheadArena::consistent() const {
    if (!holds_spans()) return head_ == 0;
    // Each span follows the one before it, or the ring wraps to the start
    // once; after the wrap no span reaches the oldest.
    bool wrapped = false;
    for (size_t i = first_; i < spans_.size(); ++i) {
        const Span& s = spans_[i];
        if (s.offset + s.size > capacity_) return false;
        if (i > first_) {
            const Span& before = spans_[i - 1];
            const bool follows = s.offset == before.offset + before.size;
            if (!follows && (wrapped || s.offset != 0)) return false;
            wrapped = wrapped || !follows;
        }
        if (wrapped && s.offset + s.size > oldest().offset) return false;
    }
    return head_ == spans_.back().offset + spans_.back().size;
}

}  // namespace zavex
