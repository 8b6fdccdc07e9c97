// The encoder's two format settings and its degree of parallelism.
#pragma once
#include <cstdint>

#include "codec_definitions.h"

namespace zavex {

// Chosen by measuring the shared corpus; see docs/CODEC_SETTINGS.md.
constexpr int kDefaultRunThreshold = 3;
constexpr int kDefaultBlockSize100k = 20;

struct EncoderSettings {
    int runThreshold = kDefaultRunThreshold;    // 0 (no byte-run coding) .. 9
    int blockSize100k = kDefaultBlockSize100k;  // 1 .. 20, in units of 100,000 bytes
    unsigned threads = 1;                       // block transforms running at once (0 counts as 1)
};

// Throws std::invalid_argument when a setting lies outside its range.
void validateSettings(const EncoderSettings& settings);

inline int32_t blockLimit(const EncoderSettings& settings) { return blockBytes(settings.blockSize100k); }

}  // namespace zavex
