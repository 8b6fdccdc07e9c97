#include "crc32.h"

#if defined(__x86_64__) && !defined(ZAVEX_SCALAR_MODEL)
#define ZAVEX_CRC_FOLDING 1
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace zavex {
namespace {

// Slicing tables: row k advances a byte through k further zero bytes, so
// eight bytes can be folded in per step (row 0 is the classic table). Made
// on first use rather than carried in the program: 7 KB that the extractor
// program need not hold, made in microseconds.
struct SlicingTables {
    uint32_t row[8][256];
    SlicingTables();
};

#ifdef ZAVEX_CRC_FOLDING
// Carry-less multiplication folds 64 bytes at a time into four 128-bit
// remainders, which are then folded into one and reduced to the register.
// The constants are x^n mod P for the distances folded, bit-reversed like
// the register, and for the last step the quotient x^64 / P and P itself.
constexpr long long kFold4Low = 0x154442bd4;   // x^(4*128+32) mod P
constexpr long long kFold4High = 0x1c6e41596;  // x^(4*128-32) mod P
constexpr long long kFold1Low = 0x1751997d0;   // x^(128+32) mod P
constexpr long long kFold1High = 0x0ccaa009e;  // x^(128-32) mod P
constexpr long long kFold64 = 0x163cd6124;     // x^64 mod P
constexpr long long kQuotient = 0x1f7011641;   // x^64 / P
constexpr long long kPoly = 0x1db710641;       // P

__attribute__((target("pclmul,sse4.1"))) __m128i fold(__m128i x, __m128i k, __m128i next) {
    const __m128i low = _mm_clmulepi64_si128(x, k, 0x00);
    const __m128i high = _mm_clmulepi64_si128(x, k, 0x11);
    return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse4.1"))) __m128i load(const uint8_t* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// `len` at least 64 and a multiple of 16.
__attribute__((target("pclmul,sse4.1"))) uint32_t crcFolding(uint32_t reg, const uint8_t* data, size_t len) {
    const __m128i by4 = _mm_set_epi64x(kFold4High, kFold4Low);
    const __m128i by1 = _mm_set_epi64x(kFold1High, kFold1Low);
    __m128i x0 = _mm_xor_si128(load(data), _mm_cvtsi32_si128(int(reg)));
    __m128i x1 = load(data + 16), x2 = load(data + 32), x3 = load(data + 48);
    for (data += 64, len -= 64; len >= 64; data += 64, len -= 64) {
        x0 = fold(x0, by4, load(data));
        x1 = fold(x1, by4, load(data + 16));
        x2 = fold(x2, by4, load(data + 32));
        x3 = fold(x3, by4, load(data + 48));
    }
    x0 = fold(fold(fold(x0, by1, x1), by1, x2), by1, x3);
    for (; len >= 16; data += 16, len -= 16) x0 = fold(x0, by1, load(data));
    // 128 bits to 64, to 32, and the remainder of those by P.
    const __m128i low32 = _mm_set_epi32(0, 0, 0, -1);
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 8), _mm_clmulepi64_si128(x0, by1, 0x10));
    x0 = _mm_xor_si128(_mm_srli_si128(x0, 4),
                       _mm_clmulepi64_si128(_mm_and_si128(x0, low32), _mm_set_epi64x(0, kFold64), 0x00));
    const __m128i barrett = _mm_set_epi64x(kQuotient, kPoly);
    __m128i t = _mm_clmulepi64_si128(_mm_and_si128(x0, low32), barrett, 0x10);
    t = _mm_clmulepi64_si128(_mm_and_si128(t, low32), barrett, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(t, x0), 1));
}

// Asked of the processor directly: the compiler's own feature test links a
// table of every processor feature it knows (some 5 KB in the extractor).
bool hasCarrylessMultiply() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
    return (ecx & bit_PCLMUL) && (ecx & bit_SSE4_1);
}
#endif

}  // namespace

uint32_t crc_32_table[256];

namespace {

// Fills crc_32_table before anything runs that could use it.
struct ByteTable {
    ByteTable() {
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            crc_32_table[n] = c;
        }
    }
};
const ByteTable byte_table __attribute__((init_priority(101)));

}  // namespace

SlicingTables::SlicingTables() {
    for (uint32_t n = 0; n < 256; ++n) row[0][n] = crc_32_table[n];
    for (int k = 1; k < 8; ++k)
        for (uint32_t n = 0; n < 256; ++n) row[k][n] = (row[k - 1][n] >> 8) ^ crc_32_table[row[k - 1][n] & 0xFF];
}

uint32_t crcUpdateBuffer(uint32_t reg, const uint8_t* data, size_t len) {
#ifdef ZAVEX_CRC_FOLDING
    static const bool folding = hasCarrylessMultiply();
    if (folding && len >= 64) {
        const size_t whole = len & ~size_t(15);
        reg = crcFolding(reg, data, whole);
        data += whole;
        len -= whole;
    }
#endif
    static const SlicingTables slicing;
    const auto& kTables = slicing.row;
    while (len >= 8) {
        uint32_t lo = reg ^ (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                             uint32_t(data[3]) << 24);
        reg = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
              kTables[4][lo >> 24] ^ kTables[3][data[4]] ^ kTables[2][data[5]] ^ kTables[1][data[6]] ^
              kTables[0][data[7]];
        data += 8;
        len -= 8;
    }
    while (len--) reg = crcUpdateByte(reg, *data++);
    return reg;
}

uint32_t crc32Of(const uint8_t* data, size_t len) { return ~crcUpdateBuffer(0xFFFFFFFFu, data, len); }

}  // namespace zavex
