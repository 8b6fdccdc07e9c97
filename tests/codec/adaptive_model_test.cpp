// The adaptive models against plain frequency counts: after any sequence of
// updates (rescalings included) every target finds the symbol a walk over
// the counts finds, with the same range, and the encoder's cumulative sums
// agree, for every model size the codec uses.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "adaptive_model.h"
#include "codec_definitions.h"

using namespace zavex;

namespace {

struct PlainModel {
    std::vector<uint32_t> freq;  // freq[s - 1] for symbol s
    uint32_t incValue, noExceed, total = 0, scalings = 0;

    PlainModel(uint32_t symbols, uint32_t inc, uint32_t limit)
        : freq(symbols, inc == 0 ? 1 : inc), incValue(inc), noExceed(limit) {
        for (const uint32_t f : freq) total += f;
    }
    void update(uint32_t symbol) {
        freq[symbol - 1] += incValue;
        total += incValue;
        if (total <= noExceed) return;
        ++scalings;
        total = 0;
        for (uint32_t& f : freq) total += f = (f + 1) >> 1;
    }
    uint32_t below(uint32_t symbol) const {
        uint32_t sum = 0;
        for (uint32_t s = 1; s < symbol; ++s) sum += freq[s - 1];
        return sum;
    }
};

void expectSame(const Model& m, const PlainModel& plain) {
    ASSERT_EQ(m.totFreq, plain.total);
    ASSERT_EQ(m.numScalings, plain.scalings);
    uint32_t symbol = 1;
    for (uint32_t target = 0; target < plain.total; ++target) {
        while (plain.below(symbol + 1) <= target) ++symbol;
        const SymbolRange found = findSymbol(m, target);
        ASSERT_EQ(found.symbol, symbol) << "target " << target;
        ASSERT_EQ(found.low, plain.below(symbol)) << "target " << target;
    }
    for (uint32_t s = 1; s <= plain.freq.size(); ++s) {
        ASSERT_EQ(cumulativeBelow(m, s), plain.below(s)) << "symbol " << s;
        ASSERT_EQ(m.freq[s - 1], plain.freq[s - 1]) << "symbol " << s;
    }
}

}  // namespace

TEST(AdaptiveModel, MatchesPlainCountsThroughUpdatesAndRescalings) {
    std::mt19937 random(13);
    for (const ModelParams& p : kMtfModelParams) {
        SCOPED_TRACE(p.name);
        Model m;
        initModel(m, p.name, p.numSymbols, p.incValue, p.noExceed);
        PlainModel plain(uint32_t(p.numSymbols), uint32_t(p.incValue), uint32_t(p.noExceed));
        expectSame(m, plain);
        // Skewed toward the low symbols, as move-to-front values are, with
        // the highest symbol often enough to test the top of the range.
        std::geometric_distribution<uint32_t> skewed(0.3);
        for (int step = 0; step < 3000; ++step) {
            uint32_t symbol = 1 + skewed(random) % uint32_t(p.numSymbols);
            if (step % 7 == 0) symbol = uint32_t(p.numSymbols);
            updateModel(m, int32_t(symbol));
            plain.update(symbol);
            if (step % 97 == 0) expectSame(m, plain);
        }
        expectSame(m, plain);
        EXPECT_GT(plain.scalings, 2u);
    }
}
