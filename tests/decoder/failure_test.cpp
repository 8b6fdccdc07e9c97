// The decoder's failures through the process-level entry point: each ends
// the process with its message on standard error and its exit code, after
// writing what was decoded before it. The damaged streams in
// tests/data/failures are built by the encoder's stream writer (see
// tests/encoder/committed_streams_test.cpp for what each one holds).
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "crc32.h"
#include "decoder.h"
#include "files.h"
#include "stream_edge.h"

using namespace zavex;
using namespace zavex::test;

namespace {

const char kEofMessage[] = "\nCompressed file ends unexpectedly;\n\tperhaps it is corrupted?  *Possible* reason follows.\n";
const char kOverrunMessage[] =
    "\nblock overrun during decompression,\n\twhich probably means the compressed file\n\tis corrupted.\n";
const char kUnblockMessage[] = "\ncompressed file didn't unblock correctly,\n\twhich probably means it is corrupted.\n";

std::string dataPath(const std::string& name) { return std::string(ZAVEX_TEST_DATA_DIR) + "/" + name; }

// A regular expression that matches `text` literally.
std::string literal(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// The whole of standard error is `message`.
std::string exactly(const std::string& message) { return "^" + literal(message) + "$"; }

// Decodes `input` into `output` with the process-level entry point.
void uncompressFile(const std::string& input, const std::string& output) {
    FILE* in = std::fopen(input.c_str(), "rb");
    FILE* out = std::fopen(output.c_str(), "wb");
    if (!in || !out) std::exit(99);
    uint32_t crc = 0;
    uncompressStream(in, out, &crc);
}

// Exit codes as the parent sees them: only the low eight bits survive.
int seenExitCode(int code) { return code & 0xFF; }

struct FailureCase {
    const char* stream;
    int exitCode;
    const char* message;
    std::string writtenBefore;  // what reaches the output before the failure
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.stream; }

class DamagedStreamTest : public ::testing::TestWithParam<FailureCase> {};

TEST_P(DamagedStreamTest, EndsTheProcessWithItsMessageAndCode) {
    const FailureCase& c = GetParam();
    TempDir dir;
    const std::string output = dir.file("out");
    EXPECT_EXIT(uncompressFile(dataPath(std::string("failures/") + c.stream), output),
                ::testing::ExitedWithCode(seenExitCode(c.exitCode)), exactly(c.message));
    EXPECT_EQ(read_file(output), c.writtenBefore);
}

INSTANTIATE_TEST_SUITE_P(
    Decoder, DamagedStreamTest,
    ::testing::Values(FailureCase{"block-overrun-run.stream", kBlockOverrun, kOverrunMessage, ""},
                      FailureCase{"block-overrun-size0.stream", kBlockOverrun, kOverrunMessage, ""},
                      FailureCase{"last-block-without-marker.stream", kUnblockError, kUnblockMessage, "ab"},
                      FailureCase{"empty-last-block.stream", kUnblockError, kUnblockMessage, ""},
                      FailureCase{"origin-past-block.stream", kUnblockError, kUnblockMessage, ""},
                      FailureCase{"origin-zero.stream", kUnblockError, kUnblockMessage, ""},
                      FailureCase{"origin-past-last-block.stream", kUnblockError, kUnblockMessage, ""},
                      FailureCase{"origin-most-negative.stream", kUnblockError, kUnblockMessage, ""},
                      FailureCase{"count-byte-past-block.stream", kUnblockError, kUnblockMessage, "aa"},
                      FailureCase{"count-byte-on-marker.stream", kUnblockError, kUnblockMessage, "aa"}),
    [](const auto& param_info) {
        std::string name = param_info.param.stream;
        name = name.substr(0, name.find('.'));
        for (char& ch : name)
            if (ch == '-') ch = '_';
        return name;
    });

const char kGoldenStream[] = "golden-t2-b1.stream";
const char kGoldenOutput[] = "golden-t2-b1.out";

TEST(DecoderFailure, TruncatedStreamReportsTheEndOfInputWithTheSystemReason) {
    const std::string stream = read_file(dataPath(kGoldenStream));
    for (const size_t kept : {size_t(2), size_t(5), stream.size() / 2, stream.size() - 1}) {
        SCOPED_TRACE("first " + std::to_string(kept) + " bytes");
        TempDir dir;
        write_file(dir.file("cut"), stream.substr(0, kept));
        EXPECT_EXIT(uncompressFile(dir.file("cut"), dir.file("out")),
                    ::testing::ExitedWithCode(seenExitCode(kStreamEOF)),
                    "^" + literal(kEofMessage) + "Mobek: [^\n]+\n$");
        // The stream is a single block, so nothing was complete before the end.
        EXPECT_EQ(read_file(dir.file("out")), "");
    }
}

// Address space in use now, in bytes.
size_t addressSpaceInUse() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0;
    statm >> pages;
    return pages * size_t(sysconf(_SC_PAGESIZE));
}

// Decodes a stream of block size 1 first, so that the arrays for a larger
// size must be allocated afresh, then caps the address space so they cannot be.
void uncompressWithLittleMemory(const std::string& input, const std::string& output) {
    uncompressFile(dataPath(kGoldenStream), output);
    FILE* in = std::fopen(input.c_str(), "rb");
    FILE* out = std::fopen(output.c_str(), "wb");
    if (!in || !out) std::exit(99);
    const rlim_t limit = addressSpaceInUse() + (1u << 20);
    const rlimit cap{limit, limit};
    setrlimit(RLIMIT_AS, &cap);
    uint32_t crc = 0;
    uncompressStream(in, out, &crc);
}

// An output that refuses bytes ends the process with the reason and the
// code of a failed write; it never ends as a success.
TEST(DecoderFailure, RefusedOutputEndsTheProcessWithTheReason) {
    EXPECT_EXIT(uncompressFile(dataPath(kGoldenStream), "/dev/full"), testing::ExitedWithCode(74),
                exactly("Could not write output: No space left on device\n"));
}

TEST(DecoderFailure, OutOfMemoryNamesSixTimesAndOnceTheBlockLength) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the cap leaves";
#endif
    for (const int blockSize100k : {9, 20}) {
        TempDir dir;
        write_file(dir.file("stream"), std::string{'\0', char(blockSize100k)} + std::string(16, '\x55'));
        const int n = blockSize100k * 100000;
        const std::string message = "\nCan't allocate enough memory for decompression.\n\tRequested " +
                                    std::to_string(6 * n) + " bytes for a block size of " + std::to_string(n) +
                                    ".\n\tFind a machine with more memory, perhaps?\n";
        EXPECT_EXIT(uncompressWithLittleMemory(dir.file("stream"), dir.file("out")),
                    ::testing::ExitedWithCode(seenExitCode(kOutOfMemory)), exactly(message));
    }
}

TEST(DecoderHeader, RejectedHeaderWritesNothingAndLeavesTheCrcAlone) {
    const std::pair<int, int> headers[] = {{10, 9}, {9, 21}, {255, 255}};
    for (const auto& [threshold, blockSize] : headers) {
        SCOPED_TRACE(std::to_string(threshold) + ", " + std::to_string(blockSize));
        TempDir dir;
        write_file(dir.file("stream"), std::string{char(threshold), char(blockSize)} + std::string(16, '\x55'));
        FILE* in = std::fopen(dir.file("stream").c_str(), "rb");
        FILE* out = std::fopen(dir.file("out").c_str(), "wb");
        ASSERT_TRUE(in && out);
        uint32_t crc = 0xDEADBEEF;
        EXPECT_EQ(uncompressStream(in, out, &crc), 0);
        EXPECT_EQ(crc, 0xDEADBEEFu);
        EXPECT_EQ(std::ftell(in), 2);
        std::fclose(in);
        std::fclose(out);
        EXPECT_EQ(read_file(dir.file("out")), "");
    }
}

// A header with a block size of 0 has no room for a block: both decoders
// fail alike on the first block, and write nothing.
TEST(DecoderHeader, BlockSizeZeroFailsTheFirstBlock) {
    const uint8_t stream[] = {0x00, 0x00, 0x07, 0x1f, 0x3b, 0xff, 0xf8, 0xff,
                              0xff, 0xff, 0xfa, 0x27, 0x00, 0x06, 0x80};
    std::string written;
    ByteSink sink{[](void* ctx, const uint8_t* data, size_t len) {
                      static_cast<std::string*>(ctx)->append(reinterpret_cast<const char*>(data), len);
                  },
                  &written};
    for (const MemberDecoder decode : {decodeMember, decodeMemberPipelined}) {
        DecoderState state;
        ByteSource source = memorySource(stream, sizeof stream);
        uint32_t crc = 0;
        try {
            decode(state, source, sink, &crc);
            ADD_FAILURE() << "decoded";
        } catch (const DecodeError& error) {
            EXPECT_EQ(error.failure, kBlockOverrun);
        }
    }
    EXPECT_EQ(written, "");
}

TEST(DecoderGolden, CommittedStreamDecodesToItsOutput) {
    TempDir dir;
    FILE* in = std::fopen(dataPath(kGoldenStream).c_str(), "rb");
    FILE* out = std::fopen(dir.file("out").c_str(), "wb");
    ASSERT_TRUE(in && out);
    uint32_t crc = 0;
    uncompressStream(in, out, &crc);
    const long consumed = std::ftell(in);
    std::fclose(in);
    std::fclose(out);
    const std::string expected = read_file(dataPath(kGoldenOutput));
    EXPECT_EQ(read_file(dir.file("out")), expected);
    EXPECT_EQ(crc, crc32Of(reinterpret_cast<const uint8_t*>(expected.data()), expected.size()));
    EXPECT_EQ(consumed, long(read_file(dataPath(kGoldenStream)).size()));
}

}  // namespace
