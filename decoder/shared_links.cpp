/*
 * Splits one link table into two halves that threads claim from an atomic counter; a single thread
 * can do both.
 */
#include "shared_links.h"

#include "block_reconstruct.h"

namespace zavex {

void SharedLinks::begin(const uint8_t* ll, int32_t last, const uint32_t (&counts)[256], uint32_t* links) {
    ll_ = ll;
    links_ = links;
    rows_ = last + 1;
    firstRowsOf(counts, first_);
    for (int ch = 0; ch < 256; ++ch) end_[ch] = first_[ch] + counts[ch];
    nextPart_.store(0, std::memory_order_relaxed);
}

void SharedLinks::takeParts() {
    const int32_t half = rows_ / 2;
    // The relaxed counter makes each claim unique but publishes no other data, so the fields set
    // by begin() and the finished links need ordering from the callers.
    for (int k; (k = nextPart_.fetch_add(1, std::memory_order_relaxed)) < kParts;) {
        if (k == 0) fillLinksUp(ll_, 0, half, first_, links_);
        else fillLinksDown(ll_, half, rows_, end_, links_);
    }
}

}  // namespace zavex
