// The extractor program's own printf formatting against the C library's.
#include "text_format.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Receives one piece of the output. A text may arrive in several calls, so each one adds to the
// string.
void append(void* context, const char* bytes, size_t count) { static_cast<std::string*>(context)->append(bytes, count); }

// Gathers the pieces in a string that travels through the formatter as its opaque context, and
// checks that the returned count matches the bytes delivered.
std::string ours(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    const size_t made = zavex::format_text(append, &text, format, args);
    va_end(args);
    EXPECT_EQ(made, text.size());
    return text;
}

// The length comes from vsnprintf's result, which counts the untruncated output, so an expected
// text must stay below 2048 bytes. The longest here, with the 300-byte path in it twice, takes
// 622.
std::string theirs(const char* format, ...) {
    char buffer[2048];
    va_list args;
    va_start(args, format);
    const int made = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return std::string(buffer, size_t(made));
}

// Expands its arguments twice, once for each formatter, so they must have no side effects.
#define EXPECT_AS_C_LIBRARY(...) EXPECT_EQ(ours(__VA_ARGS__), theirs(__VA_ARGS__))

TEST(TextFormat, IntegersAsTheCLibrary) {
    for (int value : {0, 1, -1, 42, -42, 12345, INT_MAX, INT_MIN}) {
        EXPECT_AS_C_LIBRARY("%d|%i", value, value);
        EXPECT_AS_C_LIBRARY("[%5d] [%-5d] [%05d] [%+d] [% d]", value, value, value, value, value);
        // With precision 0 the value 0 prints no digits, and in %-08d the minus flag overrides the
        // zero flag.
        EXPECT_AS_C_LIBRARY("[%.3d] [%8.3d] [%-08d] [%.0d] [%+06d]", value, value, value, value, value);
        // A negative width argument means left-justified: -6 pads like %-6d.
        EXPECT_AS_C_LIBRARY("[%*d] [%-*d] [%*d]", 6, value, 6, value, -6, value);
        EXPECT_AS_C_LIBRARY("[%u] [%x] [%X] [%o] [%#x] [%#o] [%08x]", unsigned(value), unsigned(value), unsigned(value),
                            unsigned(value), unsigned(value), unsigned(value), unsigned(value));
        // The length modifiers narrow the value first: 12345 through %hhd leaves 12345 - 48 * 256
        // = 57.
        EXPECT_AS_C_LIBRARY("[%hhd] [%hd] [%hhu] [%hu]", value, value, unsigned(value), unsigned(value));
    }
    EXPECT_AS_C_LIBRARY("%ld %lu %lld %llu", LONG_MIN, ULONG_MAX, LLONG_MIN, ULLONG_MAX);
    EXPECT_AS_C_LIBRARY("%zu %zd %jd %td %9lu %9llu %8lu", size_t(123456789), ptrdiff_t(-5), intmax_t(7), ptrdiff_t(-9),
                        12345ul, 1234567890123ull, 99ul);
    EXPECT_AS_C_LIBRARY("%p", static_cast<void*>(&errno));
}

TEST(TextFormat, TextAndCharactersAsTheCLibrary) {
    EXPECT_AS_C_LIBRARY("[%s] [%10s] [%-10s] [%.2s] [%*s] [%.*s]", "name", "name", "name", "name", 7, "ab", 3, "abcdef");
    EXPECT_AS_C_LIBRARY("[%c] [%3c] [%-3c] 100%% done", 'y', 'n', 'q');
    EXPECT_AS_C_LIBRARY("no conversion at all");
    EXPECT_AS_C_LIBRARY("");
    // Longer than the formatter's own buffer, in several pieces.
    const std::string path(300, 'p');
    EXPECT_AS_C_LIBRARY("Extracting %s (%u of %u)\n%s", path.c_str(), 3u, 12u, path.c_str());
}

TEST(TextFormat, FixedPointAsTheCLibrary) {
    // 2.5 and 3.5 are exact ties at %.0f, 9.999999 carries into a new digit at %.2f, and 3e19 is
    // beyond a 64-bit integer.
    for (double value : {0.0, -0.0, 0.05, 0.25, 1.5, 2.5, 3.5, -2.25, 3.14159265, 99.95, 123.456, 1e10, 9.999999,
                         12345678.875, 1e18, 3e19}) {
        EXPECT_AS_C_LIBRARY("[%f] [%.1f] [%.0f] [%.2f] [%.3f]", value, value, value, value, value);
        EXPECT_AS_C_LIBRARY("[%6.1f] [%5.1f] [%-8.2f] [%08.2f] [%+.1f] [% .1f] [%#.0f]", value, value, value, value,
                            value, value, value);
    }
    EXPECT_AS_C_LIBRARY("\r%6.1f of %.1f MB  %5.1f MB/s  %3d s left", 12.34, 1024.0, 56.789, 17);
    EXPECT_AS_C_LIBRARY("[%F] [%f] [%5f] [%-6F]", 1.0 / 0.0, -1.0 / 0.0, 0.0 / 0.0, 1.0 / 0.0);
}

}  // namespace
