// Room for the bytes of members decoded ahead: one region, handed out in
// the order members are taken and given back in about that order, so that
// it serves as a ring; a span is reused once every span taken before it is
// given back. A fresh page costs more to map and clear than a small member costs
// to decode, and a ring reuses its pages member after member; it asks for
// 2 MB pages, which cost far less per byte than pages of 4 KB.
// Not synchronised: its user holds a lock around every call.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zavex {

class AheadArena {
public:
    // `capacity`, rounded up to 2 MB pages; reserved now, touched as used.
    explicit AheadArena(size_t capacity);
    ~AheadArena();
    AheadArena(const AheadArena&) = delete;
    AheadArena& operator=(const AheadArena&) = delete;

    // False when the region could not be reserved.
    bool usable() const { return base_ != nullptr; }

    // `size` contiguous bytes for member `index`, or null while there is no
    // such room. Each member is taken at most once at a time.
    uint8_t* take(size_t index, size_t size);
    // Gives back member `index`'s room (nothing when it holds none).
    void give_back(size_t index);

private:
    // Whether the spans lie in ring order without overlap, with the head
    // behind the newest (checked by assertions).
    bool consistent() const;

    struct Span {
        size_t index, offset, size;
        bool given_back;
    };
    uint8_t* base_ = nullptr;
    size_t capacity_ = 0;
    size_t head_ = 0;  // where the next span starts, unless it wraps
    // Oldest first from `first_` on; those before it are given back and
    // dropped now and then (a vector costs less code than a deque).
    std::vector<Span> spans_;
    size_t first_ = 0;
    bool holds_spans() const { return first_ < spans_.size(); }
    const Span& oldest() const { return spans_[first_]; }
};

}  // namespace zavex
