// The last step of a block: its byte runs expanded, the bytes folded into
// the CRC and handed to the output.
//
// With a run threshold T, T equal bytes in a row are followed by a count of
// further copies. The step looks at 16 bytes at a time: it copies them whole
// where no run ends among them, and otherwise the bytes up to the first run's
// end, then that run's copies.
#include <algorithm>
#include <cstring>

#include "block_reconstruct.h"
#include "codec_definitions.h"
#include "crc32.h"

#if defined(__SSE2__) && !defined(ZAVEX_SCALAR_MODEL)
#include <emmintrin.h>
#endif

namespace zavex {
namespace {

constexpr size_t kOutChunk = 1 << 16;
constexpr int32_t kWindow = 16;
// A window that goes byte by byte adds at most a count of copies for every
// second byte; one that ends at a run, one count.
constexpr size_t kOutRoom = kOutChunk + kWindow * 256;

// Bit k set where p[k] equals p[k-1].
uint32_t equalToPrevious(const uint8_t* p) {
#if defined(__SSE2__) && !defined(ZAVEX_SCALAR_MODEL)
    const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i before = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - 1));
    return uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(here, before)));
#else
    uint32_t equal = 0;
    for (int k = 0; k < kWindow; ++k) equal |= uint32_t(p[k] == p[k - 1]) << k;
    return equal;
#endif
}

// The run state between bytes: the byte before, and how many equal bytes in
// a row end there (0 right after a count, whose next byte starts afresh).
struct RunState {
    int32_t ch = 256;
    int32_t count = 0;
};

// Where the first run of `threshold` (2 or more) ends among the kWindow bytes
// at p (p[-1] readable): the index of its last byte, or kWindow where none
// ends, and then `state` becomes the state after them.
int32_t firstRunEnd(const uint8_t* p, int32_t threshold, RunState& state) {
    uint32_t equal = equalToPrevious(p);
    if (state.count == 0) equal &= ~1u;  // p[-1] was a count
    // The equal bytes before the window as ones in bits 7, 6, ...: bit k of
    // `chain` (from 8 on) is set where byte k-8 repeats the one before.
    const uint32_t before = state.count > 1 ? ((1u << (state.count - 1)) - 1) << (9 - state.count) : 0;
    const uint32_t chain = equal << 8 | before;
    uint32_t runs = chain;  // bit k: threshold-1 repeats in a row from bit k up
    for (int32_t k = 1; k < threshold - 1; ++k) runs &= chain >> k;
    // The first such stretch of repeats ends with its run; it ends in the
    // window, as `before` holds fewer than threshold-1.
    if (runs != 0) return __builtin_ctz(runs) + threshold - 2 - 8;
    state.ch = p[kWindow - 1];
    // The repeats that end the window.
    state.count = 1 + __builtin_clz(~(chain << 8));
    return kWindow;
}

// Hands the staged output to the sink, folding it into the CRC first.
void flushOutput(DecoderState& s, const uint8_t* out, size_t len) {
    if (len == 0) return;
    s.globalCrc32 = crcUpdateBuffer(s.globalCrc32, out, len);
    s.output->write(s.output->context, out, len);
}

// Without a threshold the block is the output.
void dumpWhole(DecoderState& s, int32_t end) {
    for (int32_t i = 0; i < end; i += int32_t(kOutChunk))
        flushOutput(s, s.block + i, std::min(size_t(end - i), kOutChunk));
}

void expandRunsAndDump(DecoderState& s, int32_t end) {
    const uint8_t* block = s.block;
    const int32_t threshold = s.rle_run_threshold;
    if (s.outBuf.size() < kOutRoom) s.outBuf.resize(kOutRoom);
    uint8_t* out = s.outBuf.data();
    size_t used = 0;
    RunState state;
    int32_t i = 0;
    // The count that follows a completed run of `ch`, at block[i]: its
    // copies. It must lie among the bytes to write.
    const auto takeCopies = [&](uint8_t ch) {
        if (i >= end) {
            flushOutput(s, out, used);
            throw DecodeError{kUnblockError};
        }
        const uint8_t copies = block[i++];
        std::memset(out + used, ch, copies);
        used += copies;
        state.count = 0;
    };
    while (i < end) {
        const int32_t windowEnd = i + kWindow;
        if (threshold >= 2 && i > 0 && windowEnd <= end) {
            const int32_t runEnd = firstRunEnd(block + i, threshold, state);
            if (runEnd == kWindow) {
                std::memcpy(out + used, block + i, kWindow);
                used += kWindow;
                i = windowEnd;
            } else {
                // The bytes up to the run's last one hold no other run's end.
                std::memcpy(out + used, block + i, size_t(runEnd + 1));
                used += size_t(runEnd + 1);
                i += runEnd + 1;
                state.ch = block[i - 1];
                takeCopies(uint8_t(state.ch));
            }
        } else {
            for (const int32_t stop = std::min(windowEnd, end); i < stop;) {
                const int32_t chPrev = state.ch;
                const int32_t ch = state.ch = block[i++];
                out[used++] = uint8_t(ch);
                if (ch != chPrev) state.count = 1;
                else if (++state.count >= threshold) takeCopies(uint8_t(ch));
            }
        }
        if (used >= kOutChunk) {
            flushOutput(s, out, used);
            used = 0;
        }
    }
    flushOutput(s, out, used);
}

}  // namespace

void unRLEandDump(DecoderState& s, int32_t thisIsTheLastBlock) {
    // The last block ends with a marker byte that is not output.
    const int32_t end = thisIsTheLastBlock ? s.last : s.last + 1;
    if (s.rle_run_threshold == 0) dumpWhole(s, end);
    else expandRunsAndDump(s, end);
    if (thisIsTheLastBlock && (s.last < 0 || s.block[size_t(s.last)] != kEndMarker)) throw DecodeError{kUnblockError};
}

}  // namespace zavex
