// Byte-run coding and block cutting, with small block limits.
#include <gtest/gtest.h>

#include <cstring>

#include "block_cutter.h"
#include "crc32.h"

using namespace zavex;

namespace {

// The literals in `blocks` put count bytes in hex; where one is 0 the string is built with an
// explicit length, since a plain literal would end there.
struct CutCase {
    const char* name;
    std::string input;
    int threshold;
    int32_t limit;
    std::vector<std::string> blocks;  // run-coded, the last one with its end marker
};

std::string run(char byte, size_t n) { return std::string(n, byte); }

// Reads `data` in pieces of `piece` bytes, as a pipe might deliver it.
ReadFn pieceReader(const std::string& data, size_t piece) {
    // The position is on the heap because the lambda may be copied: all copies then go on from the
    // same place. `data` is held by reference and must outlive the returned function.
    auto offset = std::make_shared<size_t>(0);
    return [&data, piece, offset](uint8_t* buf, size_t len) {
        // `offset` never passes the end, so the subtraction cannot wrap; once the input is used
        // up, the result is 0.
        const size_t n = std::min({len, piece, data.size() - *offset});
        if (n > 0) std::memcpy(buf, data.data() + *offset, n);
        *offset += n;
        return n;
    };
}

// Drains the cutter, copying each block before `block` is used for the next.
std::vector<RunCodedBlock> cutAll(const std::string& input, int threshold, int32_t limit, size_t piece) {
    LookaheadReader reader(pieceReader(input, piece));
    BlockCutter cutter(reader, threshold, limit);
    std::vector<RunCodedBlock> blocks;
    RunCodedBlock block;
    while (cutter.next(block)) blocks.push_back(block);
    // These hold only after the last block. The CRC is that of the raw input, not of the run-coded
    // bytes.
    EXPECT_EQ(reader.bytesRead(), input.size());
    EXPECT_EQ(reader.crc32(), crc32Of(reinterpret_cast<const uint8_t*>(input.data()), input.size()));
    return blocks;
}

// With 300 equal bytes and threshold 1, the expected block stands for 2 + 255 + 1 + 42 bytes:
// after a full count the run goes on, so one more byte calls for a count again. With 600 and
// threshold 2 it is 2 + 255 twice, then 2 + 84.
TEST(BlockCutter, RunCodesAndCutsAsTheDecoderExpects) {
    const CutCase cases[] = {
        {"empty input is one block with the marker alone", "", 0, 10, {"*"}},
        {"no run coding", "aaaab", 0, 10, {"aaaab*"}},
        {"count byte gives the copies that follow", "aaaaab", 3, 10, {"aaa\x02" "b*"}},
        {"completed run at the end has count 0", "bbaaa", 3, 10, {std::string("bbaaa\0*", 7)}},
        {"threshold 1: a single byte has no count byte", "ab", 1, 10, {"ab*"}},
        {"threshold 1: a second equal byte has one", "abb", 1, 10, {std::string("abb\0*", 5)}},
        {"count bytes take at most 255 copies", run('a', 300), 1, 10, {"aa\xFF" "a\x2A*"}},
        {"long runs repeat the run and count", run('a', 600), 2, 20, {"aa\xFF" "aa\xFF" "aa\x54*"}},
        {"marker counts toward the limit", "abcdef", 0, 4, {"abcd", "ef*"}},
        {"marker alone when the data fill the last block", "abcdef", 0, 3, {"abc", "def", "*"}},
        {"a run and its count byte never straddle blocks", "xaaaa", 2, 3, {"xa", "aa\x01", "*"}},
        {"run state restarts in every block", "aaaaaa", 3, 3, {"aa", "aa", "aa*"}},
    };
    for (const CutCase& c : cases) {
        // One byte at a time, a few, or everything at once: where a read ends must not move a cut
        // or split a run.
        for (const size_t piece : {size_t(1), size_t(7), size_t(1) << 20}) {
            const std::vector<RunCodedBlock> blocks = cutAll(c.input, c.threshold, c.limit, piece);
            std::vector<std::string> got;
            for (const RunCodedBlock& b : blocks) got.emplace_back(b.bytes.begin(), b.bytes.end());
            EXPECT_EQ(got, c.blocks) << c.name << ", read " << piece << " bytes at a time";
            // Even empty input yields one block, so exactly one is marked last; indexes start at 0
            // without gaps.
            for (size_t i = 0; i < blocks.size(); ++i) {
                EXPECT_EQ(blocks[i].isLast, i + 1 == blocks.size()) << c.name;
                EXPECT_EQ(blocks[i].index, i) << c.name;
            }
        }
    }
}

}  // namespace
