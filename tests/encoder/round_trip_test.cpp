// Compress, then decode with the decoder: the bytes, CRC-32 and sizes must
// come back, and the decoder must take exactly the bytes written.
#include <gtest/gtest.h>

#include <cstring>

#include "codec_support.h"
#include "crc32.h"
#include "files.h"

using namespace zavex;
using namespace zavex::test;

namespace {

struct Settings {
    int threshold;
    int blockSize100k;
};

// Checks the encoder's own report first, then decodes the stream alone and once more with bytes
// after it.
void expectRoundTrip(const std::vector<uint8_t>& input, Settings settings, const std::string& what) {
    SCOPED_TRACE(what + ", threshold " + std::to_string(settings.threshold) + ", block size " +
                 std::to_string(settings.blockSize100k));
    EncoderSettings encoderSettings;
    encoderSettings.runThreshold = settings.threshold;
    encoderSettings.blockSize100k = settings.blockSize100k;
    EncodeResult result;
    const std::vector<uint8_t> stream = compressBuffer(input, encoderSettings, &result);
    // Stops before the two header bytes, threshold and block size, are indexed in a stream too
    // short to have them.
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream[0], settings.threshold);
    EXPECT_EQ(stream[1], settings.blockSize100k);
    EXPECT_EQ(result.compressedSize, stream.size());
    EXPECT_EQ(result.uncompressedSize, input.size());
    EXPECT_EQ(result.crc32, crc32Of(input.data(), input.size()));

    const Decoded plain = decodeStream(stream);
    // The comparisons below mean little unless the decode came to its end.
    ASSERT_EQ(plain.outcome, DecodeOutcome::Decoded);
    EXPECT_TRUE(plain.bytes == input) << "decoded " << plain.bytes.size() << " bytes of " << input.size();
    EXPECT_EQ(plain.crc, result.crc32);
    EXPECT_EQ(plain.consumed, stream.size());

    // Whatever follows the stream is never read.
    std::vector<uint8_t> followed = stream;
    followed.insert(followed.end(), 64, 0xFF);
    const Decoded withGarbage = decodeStream(followed);
    EXPECT_TRUE(withGarbage.bytes == input);
    // The count must be that of the stream without the 64 added bytes, or a caller could not find
    // what comes next.
    EXPECT_EQ(withGarbage.consumed, stream.size());
}

std::vector<uint8_t> repeatedText(const std::string& unit, size_t size) {
    std::vector<uint8_t> out;
    while (out.size() < size) out.insert(out.end(), unit.begin(), unit.end());
    // The last copy may run over and is cut: 230000 bytes of a 9-byte unit end after 5 bytes of
    // it, so the data are not a whole number of periods.
    out.resize(size);
    return out;
}

std::vector<uint8_t> allByteValues() {
    std::vector<uint8_t> out(256);
    // The counter is an `int` because a `uint8_t` would wrap to 0 and never reach 256.
    for (int i = 0; i < 256; ++i) out[size_t(i)] = uint8_t(i);
    return out;
}

// Runs of every length up to 600 of varying bytes: exercises count bytes
// near their 255 cap and runs cut by block ends.
std::vector<uint8_t> runsOfEveryLength() {
    std::vector<uint8_t> out;
    // Neighbouring runs differ by 7 modulo 256, so they never merge into a longer one. The lengths
    // add up to 180300 bytes, more than one block at block size 1.
    for (size_t length = 1; length <= 600; ++length) out.insert(out.end(), length, uint8_t(length * 7));
    return out;
}

struct Input {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Built on first use and shared by later calls, so the large inputs are made once.
const std::vector<Input>& syntheticInputs() {
    static const std::vector<Input> inputs = {
        {"empty", {}},
        {"one byte", {0x2A}},
        {"all 256 byte values", allByteValues()},
        {"a long run across blocks", std::vector<uint8_t>(250000, 'a')},
        {"periodic data", repeatedText("abcabcabd", 230000)},
        {"random data", random_bytes(150000, 99)},
        {"runs of every length", runsOfEveryLength()},
    };
    return inputs;
}

const Settings kSettingsTable[] = {{0, 1}, {0, 9}, {0, 20}, {1, 1}, {1, 9}, {1, 20},
                                   {3, 1}, {3, 9}, {3, 20}, {9, 1}, {9, 9}, {9, 20}};

// Each input meets all twelve settings, so an added input costs twelve round trips.
TEST(RoundTrip, SyntheticDataUnderEverySetting) {
    for (const Input& input : syntheticInputs())
        for (const Settings settings : kSettingsTable) expectRoundTrip(input.bytes, settings, input.name);
}

TEST(RoundTrip, CorpusFilesUnderRotatingSettings) {
    ZAVEX_REQUIRE_CORPUS();
    // Each file gets one of the settings, so that together they cover the
    // table (block size 1 splits every file into several blocks).
    const std::vector<std::string> files = corpus_files();
    const size_t settingsCount = std::size(kSettingsTable);
    // 5 and the table's 12 entries have no common factor, so the index goes 0, 5, 10, 3, 8 and so
    // on, and any 12 files in a row use every entry once. A table whose size is a multiple of 5
    // would leave entries out.
    for (size_t i = 0; i < files.size(); ++i)
        expectRoundTrip(bytes_of(read_file(files[i])), kSettingsTable[(i * 5) % settingsCount], files[i]);
}

TEST(RoundTrip, BlockOfExactlyTheLimitGetsTheMarkerInABlockOfItsOwn) {
    // Threshold 0 adds no count bytes, so input and block sizes match. 100000 bytes leave no room
    // for the marker, while 99999 and the marker fill the block exactly.
    expectRoundTrip(random_bytes(100000, 5), {0, 1}, "data filling one block");
    expectRoundTrip(random_bytes(99999, 6), {0, 1}, "data one byte short of a block");
}

// 0xCBF43926 is the well-known CRC-32 check value for these nine digits. It ties the encoder and
// `crc32Of` to the standard, where comparing them with each other would miss an error they share.
TEST(Crc32, CheckValueOfTheDigits) {
    const std::string digits = "123456789";
    EncodeResult result;
    compressBuffer(bytes_of(digits), {}, &result);
    EXPECT_EQ(result.crc32, 0xCBF43926u);
    EXPECT_EQ(crc32Of(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0xCBF43926u);
}

}  // namespace
