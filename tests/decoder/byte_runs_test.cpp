// The byte-run step against the rule applied one byte at a time, on blocks
// that mix stretches full of runs with stretches that hold none, for every
// run threshold.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "block_reconstruct.h"
#include "codec_definitions.h"
#include "crc32.h"

using namespace zavex;

namespace {

struct Expanded {
    std::vector<uint8_t> bytes;
    bool fails = false;
};

// T equal bytes in a row are followed by a count of further copies; after
// a count the next byte starts afresh. The last block's final byte is the
// end marker, which is not output.
Expanded byteByByte(const std::vector<uint8_t>& block, bool lastBlock, int32_t threshold) {
    Expanded e;
    const size_t end = lastBlock ? block.size() - 1 : block.size();
    int32_t ch = 256, count = 0;
    for (size_t i = 0; i < end;) {
        const int32_t prev = ch;
        ch = block[i++];
        e.bytes.push_back(uint8_t(ch));
        if (threshold == 0) continue;
        if (ch != prev) {
            count = 1;
        } else if (++count >= threshold) {
            if (i >= end) {
                e.fails = true;
                return e;
            }
            e.bytes.insert(e.bytes.end(), block[i++], uint8_t(ch));
            count = 0;
        }
    }
    e.fails = lastBlock && block.back() != kEndMarker;
    return e;
}

void collect(void* context, const uint8_t* data, size_t len) {
    auto* bytes = static_cast<std::vector<uint8_t>*>(context);
    bytes->insert(bytes->end(), data, data + len);
}

Expanded expandWithDecoder(const std::vector<uint8_t>& block, bool lastBlock, int32_t threshold, uint32_t* crc) {
    Expanded e;
    ByteSink sink{collect, &e.bytes};
    DecoderState s;
    std::vector<uint8_t> bytes = block;
    s.block = bytes.data();
    s.last = int32_t(block.size()) - 1;
    s.rle_run_threshold = threshold;
    s.output = &sink;
    s.globalCrc32 = 0xFFFFFFFFu;
    try {
        unRLEandDump(s, lastBlock ? 1 : 0);
    } catch (const DecodeError& error) {
        EXPECT_EQ(error.failure, kUnblockError);
        e.fails = true;
    }
    *crc = ~s.globalCrc32;
    return e;
}

// Stretches of a few bytes (runs everywhere, counts among them) between
// stretches of any bytes (runs rare), of lengths around the 16-byte window.
std::vector<uint8_t> mixedBlock(std::mt19937& rng) {
    std::vector<uint8_t> block;
    const size_t size = 1 + rng() % 3000;
    while (block.size() < size) {
        const bool runs = rng() % 2 == 0;
        const size_t length = 1 + rng() % 40;
        for (size_t k = 0; k < length; ++k) block.push_back(uint8_t(runs ? rng() % 2 : rng()));
    }
    block.resize(size);
    return block;
}

}  // namespace

TEST(ByteRuns, SameAsByteByByteForEveryThreshold) {
    std::mt19937 rng(17);
    for (int round = 0; round < 300; ++round) {
        std::vector<uint8_t> block = mixedBlock(rng);
        for (int32_t threshold = 0; threshold <= 9; ++threshold) {
            for (const bool lastBlock : {false, true}) {
                // A last block mostly ends with its marker, sometimes not.
                if (lastBlock && rng() % 4 != 0) block.back() = kEndMarker;
                SCOPED_TRACE(testing::Message() << "round " << round << " threshold " << threshold << " last "
                                                << lastBlock << " size " << block.size());
                const Expanded expected = byteByByte(block, lastBlock, threshold);
                uint32_t crc = 0;
                const Expanded got = expandWithDecoder(block, lastBlock, threshold, &crc);
                ASSERT_EQ(got.fails, expected.fails);
                ASSERT_EQ(got.bytes, expected.bytes);
                if (!got.fails) {
                    EXPECT_EQ(crc, crc32Of(expected.bytes.data(), expected.bytes.size()));
                }
            }
        }
    }
}

TEST(ByteRuns, LongBlockOfRunsAndPlainBytes) {
    std::mt19937 rng(5);
    std::vector<uint8_t> block;
    while (block.size() < 300000) {
        const std::vector<uint8_t> part = mixedBlock(rng);
        block.insert(block.end(), part.begin(), part.end());
    }
    for (const int32_t threshold : {1, 2, 3, 4, 9}) {
        SCOPED_TRACE(threshold);
        uint32_t crc = 0;
        const Expanded got = expandWithDecoder(block, false, threshold, &crc);
        const Expanded expected = byteByByte(block, false, threshold);
        ASSERT_EQ(got.fails, expected.fails);
        EXPECT_EQ(got.bytes, expected.bytes);
    }
}
