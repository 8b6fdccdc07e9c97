// Move-to-front coding with zero runs in bijective base 2.
#include <gtest/gtest.h>

#include "codec_definitions.h"
#include "mtf_encoder.h"

using namespace zavex;

namespace {

struct ZeroRunCase {
    uint32_t zeros;
    MtfSymbols digits;
};

// Reading from the left, each digit doubles the count and adds 1 or 2. For 11 zeros, TWO, ONE, ONE
// gives 2, then 5, then 11.
TEST(ZeroRun, DigitsAreBijectiveBaseTwoMostSignificantFirst) {
    const ZeroRunCase cases[] = {
        {1, {RUN_ONE}},
        {2, {RUN_TWO}},
        {3, {RUN_ONE, RUN_ONE}},
        {4, {RUN_ONE, RUN_TWO}},
        {5, {RUN_TWO, RUN_ONE}},
        {6, {RUN_TWO, RUN_TWO}},
        {7, {RUN_ONE, RUN_ONE, RUN_ONE}},
        {11, {RUN_TWO, RUN_ONE, RUN_ONE}},
        {10, {RUN_ONE, RUN_TWO, RUN_TWO}},
        {15, {RUN_ONE, RUN_ONE, RUN_ONE, RUN_ONE}},
        {22, {RUN_ONE, RUN_TWO, RUN_TWO, RUN_TWO}},
    };
    for (const ZeroRunCase& c : cases) {
        MtfSymbols out;
        appendZeroRun(c.zeros, out);
        EXPECT_EQ(out, c.digits) << c.zeros << " zeros";
    }
}

TEST(ZeroRun, EveryLengthUpToAFewThousandReadsBackAsTheDecoderCountsIt) {
    // Starts at 1, as a run of no zeros has no digits to read back.
    for (uint32_t zeros = 1; zeros <= 5000; ++zeros) {
        MtfSymbols out;
        appendZeroRun(zeros, out);
        uint32_t counted = 0;
        for (const uint16_t digit : out) counted = 2 * counted + (digit == RUN_TWO ? 2 : 1);
        ASSERT_EQ(counted, zeros);
    }
}

struct MtfCase {
    const char* name;
    std::vector<uint8_t> lastColumn;
    MtfSymbols symbols;
};

// A byte is coded as its position, then moved to the front; repeats of the front byte are gathered
// into zero runs. For 0 0 0 1 1 0 the run of three gives ONE, ONE; 1 is found at position 1; its
// repeat is a run of one; and 0, now second, gives 1 again.
TEST(MoveToFront, CodesPositionsInTheListAndRunsOfFrontBytes) {
    const MtfCase cases[] = {
        {"empty column", {}, {END_OF_BLOCK}},
        {"front byte only", {0, 0, 0}, {RUN_ONE, RUN_ONE, END_OF_BLOCK}},
        {"swap of the first two", {0, 0, 0, 1, 1, 0}, {RUN_ONE, RUN_ONE, 1, RUN_ONE, 1, END_OF_BLOCK}},
        {"highest position", {255, 255, 0}, {255, RUN_ONE, 1, END_OF_BLOCK}},
        {"list state carries on", {2, 1, 2, 1}, {2, 2, 1, 1, END_OF_BLOCK}},
    };
    for (const MtfCase& c : cases) EXPECT_EQ(moveToFrontEncode(c.lastColumn), c.symbols) << c.name;
}

}  // namespace
