// The decoder against streams made by an independent encoder.
#include <gtest/gtest.h>

#include "crc32.h"
#include "decoder.h"
#include "files.h"

using namespace zavex;
using namespace zavex::test;

namespace {

// Outcome, output, CRC and the number of stream bytes the decoder took, so one call to `decode`
// can be checked from all four sides.
struct Decoded {
    DecodeOutcome outcome;
    std::string bytes;
    uint32_t crc = 0;
    uint64_t consumed = 0;
};

void appendToString(void* ctx, const uint8_t* p, size_t n) {
    static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(p), n);
}

// Decodes with a state of its own, so nothing carries over from one vector to the next.
Decoded decode(const std::string& stream) {
    DecoderState state;
    // The empty braces matter: `outcome` has no initializer of its own and would otherwise start
    // indeterminate.
    Decoded d{};
    ByteSource src = memorySource(reinterpret_cast<const uint8_t*>(stream.data()), stream.size());
    ByteSink sink{appendToString, &d.bytes};
    d.outcome = decodeMember(state, src, sink, &d.crc);
    // The count is asked of the state that did the decoding, so it comes after `decodeMember` and
    // before `state` goes out of scope.
    d.consumed = memberBytesConsumed(state);
    return d;
}

class VectorTest : public ::testing::TestWithParam<std::pair<const char*, uint32_t>> {};

TEST_P(VectorTest, DecodesToExpectedBytesAndCrc) {
    ZAVEX_REQUIRE_VECTORS();
    const std::string name = GetParam().first;
    const std::string stream = read_file(vectors_dir() + "/" + name + ".stream");
    const std::string expected = read_file(vectors_dir() + "/" + name + ".out");
    // Trailing garbage must not change anything: the decoder stops at the stream's end.
    const Decoded d = decode(stream + std::string(64, '\xA5'));
    // A failed outcome ends the test here, before the output of an unfinished decode is compared.
    ASSERT_EQ(d.outcome, DecodeOutcome::Decoded);
    EXPECT_EQ(d.bytes, expected);
    EXPECT_EQ(d.crc, GetParam().second);
    // The 64 appended bytes are not in `stream`, so a count that included bytes read ahead would
    // fail.
    EXPECT_EQ(d.consumed, stream.size());
}

INSTANTIATE_TEST_SUITE_P(Shared, VectorTest,
                         ::testing::Values(std::make_pair("empty", 0x00000000u), std::make_pair("one-byte", 0x59BC5767u),
                                           std::make_pair("text-b9-t0", 0x5C957EB8u),
                                           std::make_pair("text-b1-t3-multiblock", 0x39D8ECC9u),
                                           std::make_pair("run-b1-t1", 0x6B7BD26Du),
                                           std::make_pair("periodic-b2-t0", 0x6558A6FBu),
                                           std::make_pair("jpeg-b20-t9", 0x22DE7A34u),
                                           std::make_pair("allbytes-b1-t2", 0xFF863F4Du)),
                         [](const auto& param_info) {
                             // Test names may not hold dashes, so "one-byte" runs as "one_byte";
                             // the file names keep theirs.
                             std::string n = param_info.param.first;
                             for (char& c : n)
                                 if (c == '-') c = '_';
                             return n;
                         });

}  // namespace
