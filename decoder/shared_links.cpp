#include "shared_links.h"

#include "block_reconstruct.h"

namespace zavex {

void SharedLinks::begin(const uint8_t* ll, int32_t last, uint32_t* links) {
    ll_ = ll;
    links_ = links;
    rows_ = last + 1;
    filling_ = false;
    nextPart_.store(0, std::memory_order_relaxed);
}

void SharedLinks::takeParts() {
    for (int k; (k = nextPart_.fetch_add(1, std::memory_order_relaxed)) < kParts;) {
        if (filling_) fillLinks(ll_, partStart(k), partStart(k + 1), counts_[k], links_);
        else countBytes(ll_ + partStart(k), partStart(k + 1) - partStart(k), counts_[k]);
    }
}

void SharedLinks::startFilling() {
    // Each part's rows of a byte follow those of the parts before it.
    uint32_t sum = 0;
    for (int ch = 0; ch < 256; ++ch) {
        for (int k = 0; k < kParts; ++k) {
            const uint32_t count = counts_[k][ch];
            counts_[k][ch] = sum;
            sum += count;
        }
    }
    filling_ = true;
    nextPart_.store(0, std::memory_order_relaxed);
}

}  // namespace zavex
