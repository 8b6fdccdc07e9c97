/*
 * Sets up and rescales the models that the header's inline code searches and updates; both paths
 * end in recomputeTotals, since a search relies on group starts and a total that match the
 * frequencies.
 */
#include "adaptive_model.h"

namespace zavex {

namespace {

// Above any total a model reaches between two rescalings, with room for
// the increments that rescaling resets.
constexpr uint16_t kNoGroup = 0x4000;

void recomputeTotals(Model& m) {
    const uint32_t perGroup = 1u << m.groupShift;
    const uint32_t groups = (m.numSymbols + perGroup - 1) >> m.groupShift;
    uint32_t total = 0;
    for (uint32_t g = 0; g < kModelGroups; ++g) {
        if (g >= groups) {
            // The SSE2 search compares signed lanes, so this value must stay below 0x8000 even
            // after addToGroupsAfter has raised the unused lanes too.
            m.groupStart[g] = kNoGroup;
            continue;
        }
        m.groupStart[g] = uint16_t(total);
        for (uint32_t i = g * perGroup; i < (g + 1) * perGroup; ++i) total += m.freq[i];
    }
    m.totFreq = total;
}

}  // namespace

void initModel(Model& m, const char* initName, int32_t initNumSymbols, int32_t initIncValue,
               int32_t initNoExceed) {
    const uint16_t start = initIncValue == 0 ? 1 : uint16_t(initIncValue);
    m = Model{};
    m.numSymbols = uint32_t(initNumSymbols);
    m.incValue = uint32_t(initIncValue);
    m.noExceed = uint32_t(initNoExceed);
    m.name = initName;
    m.groupShift = m.numSymbols <= kModelGroups ? 0 : 3;
    for (uint32_t i = 0; i < m.numSymbols; ++i) m.freq[i] = start;
    recomputeTotals(m);
}

void initMtfModels(Model (&models)[kMtfModels]) {
    for (int i = 0; i < kMtfModels; ++i) {
        const ModelParams& p = kMtfModelParams[i];
        initModel(models[i], p.name, p.numSymbols, p.incValue, p.noExceed);
    }
}

void rescaleModel(Model& m) {
    ++m.numScalings;
    // Rounding up keeps a frequency of 1 at 1; at 0 the symbol's range would be empty and it could
    // not be coded.
    for (uint32_t i = 0; i < m.numSymbols; ++i) m.freq[i] = uint16_t((m.freq[i] + 1) >> 1);
    recomputeTotals(m);
}

}  // namespace zavex
