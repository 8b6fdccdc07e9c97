// Adaptive frequency models laid out so that a symbol is found without
// walking its frequencies. The frequencies sit in 16-bit lanes, and the
// running total before each group of symbols in sixteen more lanes: one
// comparison of all group starts with the target picks the group. Models of
// up to 16 symbols have one symbol per group; larger ones (up to 128) have
// groups of eight, searched by a second comparison of their running totals.
// Frequencies and totals fit 16 bits because a model is rescaled once its
// total passes noExceed (at most 1000 here).
//
// The search uses SSE2 where the compiler targets it; elsewhere, or built
// with ZAVEX_SCALAR_MODEL, a portable search with the same results.
#pragma once
#include <cstdint>

#include "codec_definitions.h"

#if defined(__SSE2__) && !defined(ZAVEX_SCALAR_MODEL)
#define ZAVEX_MODEL_SSE2 1
#include <emmintrin.h>
#endif

namespace zavex {

constexpr uint32_t kMaxModelSymbols = 128;
constexpr uint32_t kModelGroups = 16;

struct Model {
    uint32_t numScalings = 0;
    uint32_t totFreq = 0;
    uint32_t numSymbols = 0;
    uint32_t incValue = 0;
    uint32_t noExceed = 0;
    uint32_t groupShift = 0;  // log2 of the symbols per group: 0 or 3
    const char* name = nullptr;
    // freq[s - 1] is the frequency of symbol s; lanes past numSymbols are 0.
    alignas(16) uint16_t freq[kMaxModelSymbols] = {};
    // groupStart[g]: the total of the groups before g. Lanes past the last
    // group stay above every total, so the search never picks them.
    alignas(16) uint16_t groupStart[kModelGroups] = {};
};

// initNumSymbols 2..128; initIncValue 0 counts as 1 for the start values.
void initModel(Model& m, const char* initName, int32_t initNumSymbols, int32_t initIncValue,
               int32_t initNoExceed);
// Halves every frequency (rounding up) and recomputes the totals. Rare (a
// model's total passes its limit): kept out of the symbol loops.
[[gnu::noinline]] void rescaleModel(Model& m);
// The eight move-to-front value models as a member stream starts them.
void initMtfModels(Model (&models)[kMtfModels]);

// A symbol with the start of its cumulative range.
struct SymbolRange {
    uint32_t symbol;
    uint32_t low;
};

#if defined(ZAVEX_MODEL_SSE2)

inline void addToGroupsAfter(Model& m, uint32_t group, uint32_t inc) {
    const __m128i lanesLow = _mm_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7);
    const __m128i lanesHigh = _mm_setr_epi16(8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i g = _mm_set1_epi16(int16_t(group));
    const __m128i add = _mm_set1_epi16(int16_t(inc));
    __m128i* starts = reinterpret_cast<__m128i*>(m.groupStart);
    starts[0] = _mm_add_epi16(starts[0], _mm_and_si128(_mm_cmpgt_epi16(lanesLow, g), add));
    starts[1] = _mm_add_epi16(starts[1], _mm_and_si128(_mm_cmpgt_epi16(lanesHigh, g), add));
}

// The symbol whose cumulative range holds `target` (below totFreq).
inline SymbolRange findSymbol(const Model& m, uint32_t target) {
    const __m128i t = _mm_set1_epi16(int16_t(target));
    const __m128i* starts = reinterpret_cast<const __m128i*>(m.groupStart);
    const __m128i above = _mm_packs_epi16(_mm_cmpgt_epi16(starts[0], t), _mm_cmpgt_epi16(starts[1], t));
    // Group 0 starts at 0, so the group is the one before the first above.
    const uint32_t group = uint32_t(__builtin_ctz(uint32_t(_mm_movemask_epi8(above)) | 0x10000u)) - 1;
    const uint32_t base = m.groupStart[group];
    if (m.groupShift == 0) return {group + 1, base};
    // Running totals of the group's eight frequencies, all compared at once.
    __m128i sums = _mm_load_si128(reinterpret_cast<const __m128i*>(m.freq + 8 * group));
    sums = _mm_add_epi16(sums, _mm_slli_si128(sums, 2));
    sums = _mm_add_epi16(sums, _mm_slli_si128(sums, 4));
    sums = _mm_add_epi16(sums, _mm_slli_si128(sums, 8));
    sums = _mm_add_epi16(sums, _mm_set1_epi16(int16_t(base)));
    const uint32_t over = uint32_t(_mm_movemask_epi8(_mm_cmpgt_epi16(sums, t)));
    const uint32_t lane = uint32_t(__builtin_ctz(over)) / 2;
    alignas(16) uint16_t totals[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(totals), sums);
    const uint32_t index = 8 * group + lane;
    return {index + 1, uint32_t(totals[lane]) - m.freq[index]};
}

#else

inline void addToGroupsAfter(Model& m, uint32_t group, uint32_t inc) {
    for (uint32_t g = group + 1; g < kModelGroups; ++g) m.groupStart[g] = uint16_t(m.groupStart[g] + inc);
}

inline SymbolRange findSymbol(const Model& m, uint32_t target) {
    uint32_t group = 0;
    while (group + 1 < kModelGroups && m.groupStart[group + 1] <= target) ++group;
    uint32_t index = group << m.groupShift, low = m.groupStart[group];
    while (low + m.freq[index] <= target) low += m.freq[index++];
    return {index + 1, low};
}

#endif

// The total of the frequencies of the symbols below `symbol`.
inline uint32_t cumulativeBelow(const Model& m, uint32_t symbol) {
    const uint32_t index = symbol - 1, group = index >> m.groupShift;
    uint32_t low = m.groupStart[group];
    for (uint32_t i = group << m.groupShift; i < index; ++i) low += m.freq[i];
    return low;
}

inline void updateModel(Model& m, int32_t symbol) {
    const uint32_t index = uint32_t(symbol) - 1;
    m.totFreq += m.incValue;
    m.freq[index] = uint16_t(m.freq[index] + m.incValue);
    addToGroupsAfter(m, index >> m.groupShift, m.incValue);
    if (m.totFreq > m.noExceed) rescaleModel(m);
}

}  // namespace zavex
