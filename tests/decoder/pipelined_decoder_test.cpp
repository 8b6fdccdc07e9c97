// The two-thread member decoder against the single-threaded one: the same
// bytes, CRC, outcome and failure on every stream, sound or damaged.
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>

#include "block_decoder.h"
#include "files.h"
#include "member_encoder.h"
#include "pipelined_decoder.h"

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

Result run(MemberDecoder decode, const std::string& stream, size_t limit = SIZE_MAX) {
    DecoderState state;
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

void expectSame(const std::string& stream, const std::string& what, size_t limit = SIZE_MAX) {
    const Result a = run(decodeMember, stream, limit);
    const Result b = run(decodeMemberPipelined, stream, limit);
    EXPECT_EQ(a.outcome, b.outcome) << what;
    EXPECT_EQ(a.failure, b.failure) << what;
    EXPECT_EQ(a.bytes.size(), b.bytes.size()) << what;
    EXPECT_TRUE(a.bytes == b.bytes) << what;
    EXPECT_EQ(a.crc, b.crc) << what;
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

}  // namespace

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

TEST(PipelinedDecoder, SinkFailureStopsItLikeTheSingleThreadedOne) {
    const std::string stream = multiBlockStream();
    expectSame(stream, "limited", 120000);
    expectSame(stream, "limited", 0);
}
