// Streams committed in tests/data: a golden stream that pins the format
// this encoder writes, and damaged streams for the decoder's failure tests.
// Each is rebuilt here and compared with the committed file; with
// ZAVEX_UPDATE_TEST_DATA=1 in the environment the files are rewritten instead.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <functional>

#include "block_transform.h"
#include "codec_support.h"
#include "files.h"
#include "stream_writer.h"

using namespace zavex;
using namespace zavex::test;

namespace {

std::string dataPath(const std::string& name) { return std::string(ZAVEX_TEST_DATA_DIR) + "/" + name; }

// In update mode the file is written first and then still read back and compared. The assertion
// leaves only this helper, so the calling test goes on to its other files.
void expectCommitted(const std::string& name, const std::vector<uint8_t>& made) {
    const std::string path = dataPath(name);
    const char* update = std::getenv("ZAVEX_UPDATE_TEST_DATA");
    if (update && std::string(update) == "1") write_file(path, string_of(made));
    ASSERT_TRUE(file_exists(path)) << path << " is missing; run with ZAVEX_UPDATE_TEST_DATA=1 to make it";
    // Compared inside `EXPECT_TRUE` so that a difference does not print thousands of bytes.
    EXPECT_TRUE(bytes_of(read_file(path)) == made) << name << " differs from what is made now";
}

// About 12 KB of text with runs of blanks and dashes, so that count bytes
// occur and the perturbation changes a byte.
std::vector<uint8_t> goldenText() {
    static const char* const words[] = {"block", "sorting", "rotation", "front", "model", "count",
                                        "marker", "archive", "member", "origin", "run", "byte"};
    // A fixed seed and plain 32-bit arithmetic, which wraps, give the same text on every platform;
    // a changed constant or an added draw changes the golden files.
    uint32_t state = 20240611;
    auto next = [&state](uint32_t bound) {
        state = state * 1103515245u + 12345u;
        // The upper half is used because the low bits of such a generator repeat after short
        // periods.
        return (state >> 16) % bound;
    };
    std::string text;
    // Whole lines are added until the size is reached, so the text ends a little past 12000 bytes.
    // A line has 4 to 11 words, gaps of 1 to 13 blanks and sometimes 3 to 42 dashes.
    while (text.size() < 12000) {
        for (uint32_t w = 0, n = 4 + next(8); w < n; ++w) {
            text += words[next(12)];
            text += next(5) == 0 ? std::string(2 + next(12), ' ') : " ";
        }
        if (next(6) == 0) text += std::string(3 + next(40), '-');
        text += '\n';
    }
    return bytes_of(text);
}

// The text is committed beside the stream, so a mismatch shows whether the input or the encoder
// changed.
TEST(CommittedStreams, EncoderMakesTheGoldenStream) {
    const std::vector<uint8_t> text = goldenText();
    expectCommitted("golden-t2-b1.out", text);
    const std::vector<uint8_t> stream = compressWith(text, 2, 1);
    expectCommitted("golden-t2-b1.stream", stream);
    EXPECT_TRUE(decodeStream(stream).bytes == text);
}

// ---- Damaged streams ------------------------------------------------------

using Build = std::function<void(StreamWriter&)>;

// Threshold and block size go to the writer as given, which lets a case use a block size of 0.
// `out` is complete only after `finish()`.
std::vector<uint8_t> buildStream(uint8_t threshold, uint8_t blockSize100k, const Build& build) {
    std::vector<uint8_t> out;
    StreamWriter writer([&out](const uint8_t* p, size_t n) { out.insert(out.end(), p, p + n); }, threshold,
                        blockSize100k);
    build(writer);
    writer.finish();
    return out;
}

// Writes `bytes` as one properly transformed block; `origin` replaces the
// origin value when it is not 0.
void putBlock(StreamWriter& w, const std::string& bytes, bool isLast, int32_t origin = 0, bool keepOrigin = true) {
    RunCodedBlock block;
    block.bytes.assign(bytes.begin(), bytes.end());
    block.isLast = isLast;
    const TransformedBlock t = transformBlock(block);
    // `keepOrigin` alone decides which value is written, so a case can also put an origin of 0.
    w.putInt32(keepOrigin ? t.originValue : origin);
    for (const uint16_t s : t.symbols) w.putMTFVal(s);
}

// Writes the zero-run digits without an end of block, which the caller adds; this way a run of any
// length can be made without a block behind it.
void putZeroRun(StreamWriter& w, uint32_t zeros) {
    MtfSymbols digits;
    appendZeroRun(zeros, digits);
    for (const uint16_t d : digits) w.putMTFVal(d);
}

struct DamagedStream {
    const char* file;
    uint8_t threshold, blockSize100k;
    Build build;
};

// Most cases break one rule and are otherwise well formed, ending with a good last block where the
// damaged one is not the last. INT32_MIN is among the origins because its negation does not fit in
// an `int32_t`.
const DamagedStream kDamagedStreams[] = {
    {"block-overrun-run.stream", 0, 1,
     [](StreamWriter& w) {
         // Block size 1 allows 100000 bytes, and this run asks for one more.
         w.putInt32(1);
         putZeroRun(w, 100001);
         w.putMTFVal(END_OF_BLOCK);
         putBlock(w, "*", true);
     }},
    {"block-overrun-size0.stream", 0, 0,
     [](StreamWriter& w) {
         // With a block size of 0 there is no room even for this single byte.
         w.putInt32(-1);
         w.putMTFVal(kEndMarker);  // the byte at that place in the fresh list is the marker itself
         w.putMTFVal(END_OF_BLOCK);
     }},
    {"last-block-without-marker.stream", 0, 1, [](StreamWriter& w) { putBlock(w, "abc", true); }},
    {"empty-last-block.stream", 0, 1,
     [](StreamWriter& w) {
         // The block is ended before any byte, so it cannot contain the marker.
         w.putInt32(-1);
         w.putMTFVal(END_OF_BLOCK);
     }},
    {"origin-past-block.stream", 0, 1,
     [](StreamWriter& w) {
         // "abc" has three rotations, so origin 4 is one past the last; the symbols themselves are
         // intact.
         putBlock(w, "abc", false, 4, false);
         putBlock(w, "*", true);
     }},
    {"origin-zero.stream", 0, 1,
     [](StreamWriter& w) {
         putBlock(w, "abc", false, 0, false);
         putBlock(w, "*", true);
     }},
    {"origin-past-last-block.stream", 0, 1, [](StreamWriter& w) { putBlock(w, "abc*", true, -5, false); }},
    {"origin-most-negative.stream", 0, 1, [](StreamWriter& w) { putBlock(w, "abc*", true, INT32_MIN, false); }},
    {"count-byte-past-block.stream", 1, 1,
     [](StreamWriter& w) {
         // With threshold 1 the second "a" calls for a count byte, but the block ends there. In
         // the next case the marker stands where the count belongs.
         putBlock(w, "aa", false);
         putBlock(w, "*", true);
     }},
    {"count-byte-on-marker.stream", 1, 1, [](StreamWriter& w) { putBlock(w, "aa*", true); }},
};

// Nothing is decoded here; this only keeps the committed files in step with the writer.
TEST(CommittedStreams, DamagedStreamsAreWhatTheWriterMakes) {
    for (const DamagedStream& d : kDamagedStreams)
        expectCommitted(std::string("failures/") + d.file, buildStream(d.threshold, d.blockSize100k, d.build));
}

// The valid neighbour of the empty last block above: the marker is present, so decoding succeeds
// with no output.
TEST(StreamWriter, LastBlockHoldingOnlyTheMarkerDecodesToNothing) {
    const std::vector<uint8_t> stream = buildStream(0, 1, [](StreamWriter& w) {
        w.putInt32(-1);
        w.putMTFVal(kEndMarker);
        w.putMTFVal(END_OF_BLOCK);
    });
    const Decoded d = decodeStream(stream);
    EXPECT_EQ(d.outcome, DecodeOutcome::Decoded);
    EXPECT_TRUE(d.bytes.empty());
    EXPECT_EQ(d.consumed, stream.size());
}

}  // namespace
