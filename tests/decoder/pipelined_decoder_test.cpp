// The two-thread member decoder against the single-threaded one: the same
// bytes, CRC, outcome and failure on every stream, sound or damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "decoder.h"
#include "files.h"
#include "member_encoder.h"
#include "mtf_encoder.h"
#include "stream_writer.h"

using namespace zavex;
using namespace zavex::test;

namespace {

struct Result {
    int outcome = -1;   // DecodeOutcome, or -1 after a failure
    int failure = 0;    // DecodeFailure code, or -2 when the sink stopped it
    std::string bytes;
    uint32_t crc = 0;
};

struct LimitedSink {
    std::string* out;
    size_t limit;
    static void write(void* ctx, const uint8_t* p, size_t n) {
        auto* self = static_cast<LimitedSink*>(ctx);
        self->out->append(reinterpret_cast<const char*>(p), n);
        if (self->out->size() > self->limit) throw std::length_error("too long");
    }
};

Result run(MemberDecoder decode, const std::string& stream, size_t limit = SIZE_MAX,
           PipelineSplit split = PipelineSplit::Adaptive, SpareProcessor* spare = nullptr) {
    DecoderState state;
    state.pipelineSplit = split;
    state.spare = spare;
    Result r;
    ByteSource src = memorySource(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    LimitedSink limited{&r.bytes, limit};
    ByteSink sink{LimitedSink::write, &limited};
    try {
        r.outcome = int(decode(state, src, sink, &r.crc));
    } catch (const DecodeError& e) {
        r.failure = e.failure;
    } catch (const std::length_error&) {
        r.failure = -2;
    }
    return r;
}

// Each way of sharing the move-to-front step, and the choice between them.
void expectSame(const std::string& stream, const std::string& what, size_t limit = SIZE_MAX) {
    const Result a = run(decodeMember, stream, limit);
    for (const PipelineSplit split : {PipelineSplit::Adaptive, PipelineSplit::HandOver, PipelineSplit::ExpandHere,
                                      PipelineSplit::SwitchMidBlock}) {
        const Result b = run(decodeMemberPipelined, stream, limit, split);
        const std::string how = what + ", split " + std::to_string(int(split));
        EXPECT_EQ(a.outcome, b.outcome) << how;
        EXPECT_EQ(a.failure, b.failure) << how;
        EXPECT_EQ(a.bytes.size(), b.bytes.size()) << how;
        EXPECT_TRUE(a.bytes == b.bytes) << how;
        EXPECT_EQ(a.crc, b.crc) << how;
    }
}

std::vector<std::string> streamsIn(const std::string& folder) {
    std::vector<std::string> paths;
    if (folder.empty() || !std::filesystem::is_directory(folder)) return paths;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().extension() == ".stream") paths.push_back(e.path().string());
    return paths;
}

// A stream of several blocks: block size 1 over 350,000 mixed bytes.
std::string multiBlockStream() {
    std::vector<uint8_t> input = random_bytes(150000, 7);
    for (int i = 0; i < 200000; ++i) input.push_back(uint8_t("abcab cabbage "[i % 14] + (i / 9000) % 3));
    EncoderSettings settings;
    settings.blockSize100k = 1;
    return string_of(compressBuffer(input, settings));
}

// Blocks that alternate between costly arithmetic decoding (random bytes)
// and costly reconstruction (long repetitive text), so that either thread
// runs out of work of its own and takes the other's steps.
std::string alternatingBlockStream() {
    std::vector<uint8_t> input;
    for (int part = 0; part < 8; ++part) {
        if (part % 2 == 0) {
            const std::vector<uint8_t> noise = random_bytes(100000, uint32_t(part + 1));
            input.insert(input.end(), noise.begin(), noise.end());
        } else {
            for (int i = 0; i < 100000; ++i) input.push_back(uint8_t("the quick brown fox "[(i * 7 + part) % 20]));
        }
    }
    EncoderSettings settings;
    settings.blockSize100k = 1;
    return string_of(compressBuffer(input, settings));
}

// A stream written value by value, well-formed or not (no byte runs).
std::string writtenStream(uint8_t blockSize100k, const std::function<void(StreamWriter&)>& build) {
    std::string out;
    StreamWriter writer([&out](const uint8_t* p, size_t n) { out.append(reinterpret_cast<const char*>(p), n); }, 0,
                        blockSize100k);
    build(writer);
    writer.finish();
    return out;
}

// A block of `count` copies of one byte (a zero run), ending as given.
void putRunBlock(StreamWriter& w, int32_t origin, uint32_t count) {
    w.putInt32(origin);
    MtfSymbols digits;
    appendZeroRun(count, digits);
    for (const uint16_t d : digits) w.putMTFVal(d);
    w.putMTFVal(END_OF_BLOCK);
}

}  // namespace

TEST(PipelinedDecoder, SameAsSingleThreadedOnWrittenStreams) {
    struct Case {
        const char* what;
        uint8_t blockSize100k;
        int failure;  // of the whole stream
        std::function<void(StreamWriter&)> build;
    };
    const Case cases[] = {
        {"empty blocks without arrays, then an empty last block", 0, kUnblockError,
         [](StreamWriter& w) {
             for (int i = 0; i < 3; ++i) putRunBlock(w, 1, 0);
             putRunBlock(w, -1, 0);
         }},
        {"an empty block without arrays, then a byte", 0, kBlockOverrun,
         [](StreamWriter& w) {
             putRunBlock(w, 1, 0);
             putRunBlock(w, 1, 1);
         }},
        {"full blocks, then one that overruns", 1, kBlockOverrun,
         [](StreamWriter& w) {
             for (int i = 0; i < 3; ++i) putRunBlock(w, 1, 100000);
             putRunBlock(w, 1, 100001);
         }},
        {"full blocks, then an origin outside the block", 1, kUnblockError,
         [](StreamWriter& w) {
             for (int i = 0; i < 3; ++i) putRunBlock(w, 1, 100000);
             putRunBlock(w, 5, 3);
         }},
        {"full blocks, then a last block without its end marker", 1, kUnblockError,
         [](StreamWriter& w) {
             for (int i = 0; i < 3; ++i) putRunBlock(w, 1, 100000);
             putRunBlock(w, -1, 7);
         }},
    };
    for (const Case& c : cases) {
        const std::string stream = writtenStream(c.blockSize100k, c.build);
        EXPECT_EQ(run(decodeMember, stream).failure, c.failure) << c.what;
        expectSame(stream, c.what);
        expectSame(stream.substr(0, stream.size() - 1), std::string(c.what) + ", cut");
    }
}

TEST(PipelinedDecoder, SameAsSingleThreadedOnCommittedStreams) {
    std::vector<std::string> paths = streamsIn(ZAVEX_TEST_DATA_DIR);
    for (const std::string& p : streamsIn(std::string(ZAVEX_TEST_DATA_DIR) + "/failures")) paths.push_back(p);
    for (const std::string& p : streamsIn(vectors_dir())) paths.push_back(p);
    ASSERT_FALSE(paths.empty());
    for (const std::string& p : paths) expectSame(read_file(p), p);
}

TEST(PipelinedDecoder, SameAsSingleThreadedOnManyBlocks) {
    const std::string stream = multiBlockStream();
    expectSame(stream, "whole");
    for (size_t cut = 1; cut < stream.size(); cut += stream.size() / 23) expectSame(stream.substr(0, cut), "cut");
    std::string damaged = stream;
    damaged[stream.size() / 2] = char(damaged[stream.size() / 2] ^ 0x10);
    expectSame(damaged, "damaged");
}

// The run's budget as the decoder sees it: `idle` processors to lend.
struct CountedSpare final : SpareProcessor {
    int idle = 0, lent = 0, most_lent = 0;
    bool borrow() override {
        if (idle == 0) return false;
        --idle;
        most_lent = std::max(most_lent, ++lent);
        return true;
    }
    void give_back() override {
        ++idle;
        --lent;
    }
};

TEST(PipelinedDecoder, ItsSecondThreadOnlyOnAProcessorLentAndGivenBack) {
    const std::string stream = multiBlockStream();
    std::string damaged = stream;
    damaged[stream.size() / 2] = char(damaged[stream.size() / 2] ^ 0x10);
    for (const std::string* s : {&stream, static_cast<const std::string*>(&damaged)}) {
        const Result a = run(decodeMember, *s);
        for (const int idle : {0, 1}) {
            CountedSpare spare;
            spare.idle = idle;
            const Result b = run(decodeMemberPipelined, *s, SIZE_MAX, PipelineSplit::Adaptive, &spare);
            EXPECT_EQ(a.outcome, b.outcome) << idle;
            EXPECT_EQ(a.failure, b.failure) << idle;
            EXPECT_TRUE(a.bytes == b.bytes) << idle;
            EXPECT_EQ(a.crc, b.crc) << idle;
            EXPECT_EQ(spare.most_lent, idle) << "a member of several blocks borrows the one there is";
            EXPECT_EQ(spare.lent, 0) << "given back, also after a failure";
        }
    }
}

TEST(PipelinedDecoder, SameAsSingleThreadedWhateverPartIsDamaged) {
    // Each damage gives some failure (end of input, overrun, bad origin,
    // bad end marker, wrong bytes) in some block; the first in the stream
    // must win, after everything before it has been written.
    for (const std::string& stream : {multiBlockStream(), alternatingBlockStream()}) {
        expectSame(stream, "whole");
        for (size_t at = 2; at < stream.size(); at += stream.size() / 31) {
            std::string damaged = stream;
            damaged[at] = char(damaged[at] ^ (1 << (at % 8)));
            expectSame(damaged, "damaged at " + std::to_string(at));
            expectSame(stream.substr(0, at), "cut at " + std::to_string(at));
        }
    }
}

// Members with a large first block (block size 20): of one block, decoded on
// the calling thread alone, and of two, whose first block the second thread
// takes over part of the way through.
std::vector<std::string> earlyStartStreams() {
    EncoderSettings settings;
    settings.blockSize100k = 20;
    std::vector<std::string> streams;
    for (const size_t size : {size_t(1500000), size_t(2600000)}) {
        std::vector<uint8_t> input = random_bytes(size / 3, uint32_t(size));
        while (input.size() < size) input.push_back(uint8_t("a header line\n\tint x;\n"[input.size() % 23]));
        streams.push_back(string_of(compressBuffer(input, settings)));
    }
    return streams;
}

TEST(PipelinedDecoder, SameAsSingleThreadedOnFirstBlocksThatStartTheSecondThread) {
    for (const std::string& stream : earlyStartStreams()) expectSame(stream, std::to_string(stream.size()) + " bytes");
    const std::string overrun = writtenStream(20, [](StreamWriter& w) { putRunBlock(w, 1, 2000001); });
    EXPECT_EQ(run(decodeMember, overrun).failure, kBlockOverrun);
    expectSame(overrun, "a first block that overruns");
    const std::string badOrigin = writtenStream(20, [](StreamWriter& w) { putRunBlock(w, -1500002, 1500000); });
    EXPECT_EQ(run(decodeMember, badOrigin).failure, kUnblockError);
    expectSame(badOrigin, "a large first block with its origin outside");
}

// Failures within such a first block, before and after the second thread
// takes it over.
TEST(PipelinedDecoder, SameAsSingleThreadedWhereADamagedFirstBlockStartedTheSecondThread) {
    for (const std::string& stream : earlyStartStreams()) {
        const std::string what = std::to_string(stream.size()) + " bytes";
        for (const size_t at : {stream.size() / 5, stream.size() / 2, stream.size() * 4 / 5}) {
            std::string damaged = stream;
            damaged[at] = char(damaged[at] ^ 0x20);
            expectSame(damaged, what + ", damaged at " + std::to_string(at));
            expectSame(stream.substr(0, at), what + ", cut at " + std::to_string(at));
        }
    }
}

TEST(PipelinedDecoder, SinkFailureStopsItLikeTheSingleThreadedOne) {
    for (const std::string& stream : {multiBlockStream(), alternatingBlockStream()})
        for (const size_t limit : {size_t(0), size_t(1), size_t(99999), size_t(100000), size_t(120000), size_t(650000)}) {
            expectSame(stream, "limited to " + std::to_string(limit), limit);
            // The output fails before the input ends: the output's failure comes first.
            expectSame(stream.substr(0, stream.size() * 3 / 4), "cut, limited to " + std::to_string(limit), limit);
        }
}
