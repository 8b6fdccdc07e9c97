// The streaming entries: stdio streams, any thread count, same bytes.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "codec_support.h"
#include "crc32.h"
#include "files.h"

using namespace zavex;
using namespace zavex::test;

namespace {

// Several blocks of size 1 with different content, so that blocks finish
// their transforms out of order on worker threads.
std::vector<uint8_t> mixedInput() {
    // The noise alone is 180000 bytes, more than one block of size 1 can hold. With about 897000
    // bytes of text and the final run, the input comes to roughly 1.2 million bytes.
    std::vector<uint8_t> data = random_bytes(180000, 3);
    for (int i = 0; i < 30000; ++i) {
        const std::string line = "line " + std::to_string(i % 977) + " of a repetitive text\n";
        data.insert(data.end(), line.begin(), line.end());
    }
    // One run of equal bytes, longer than a block's 100000.
    data.insert(data.end(), 150000, 'z');
    return data;
}

TEST(Streaming, OutputIsTheSameForAnyThreadCount) {
    const std::vector<uint8_t> input = mixedInput();
    const std::vector<uint8_t> single = compressWith(input, 3, 1, 1);
    // Thread count 0 must be accepted too and give the same bytes. A failure prints the thread
    // count, not the contents of the vectors.
    for (const unsigned threads : {0u, 2u, 3u, 8u}) EXPECT_TRUE(compressWith(input, 3, 1, threads) == single) << threads;
    // Equal streams could all be equally wrong, so one of them is decoded back to the input.
    EXPECT_TRUE(decodeStream(single).bytes == input);
}

using FilePtr = std::unique_ptr<FILE, int (*)(FILE*)>;

std::vector<uint8_t> readAll(FILE* f) {
    // Switching a stdio stream from writing to reading needs a positioning call, and the whole
    // file is wanted, from byte 0.
    std::rewind(f);
    std::vector<uint8_t> out;
    uint8_t buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.insert(out.end(), buf, buf + n);
    return out;
}

TEST(Streaming, FileEntryWritesWhatTheBufferEntryMakes) {
    const std::vector<uint8_t> input = mixedInput();
    FilePtr in(std::tmpfile(), std::fclose), out(std::tmpfile(), std::fclose);
    ASSERT_TRUE(in && out);
    std::fwrite(input.data(), 1, input.size(), in.get());
    std::rewind(in.get());
    // Something already in the output stays in front of the stream.
    std::fputs("prefix", out.get());

    EncoderSettings settings;
    // These two values match the arguments of compressWith(input, 2, 1) below. A difference
    // between them would change the stream.
    settings.runThreshold = 2;
    settings.blockSize100k = 1;
    settings.threads = 2;
    const EncodeResult result = compressStream(in.get(), out.get(), settings);

    const std::vector<uint8_t> expected = compressWith(input, 2, 1);
    std::vector<uint8_t> written = readAll(out.get());
    // Guards the iterator arithmetic below, which needs six bytes to exist.
    ASSERT_GE(written.size(), 6u);
    EXPECT_EQ(std::string(written.begin(), written.begin() + 6), "prefix");
    written.erase(written.begin(), written.begin() + 6);
    EXPECT_TRUE(written == expected);
    // The size counts the stream alone: expected has no prefix in it.
    EXPECT_EQ(result.compressedSize, expected.size());
    EXPECT_EQ(result.uncompressedSize, input.size());
    EXPECT_EQ(result.crc32, crc32Of(input.data(), input.size()));
}

TEST(Streaming, RejectsSettingsOutsideTheirRange) {
    // Pairs of run threshold and block size. The first two have a bad threshold beside block size
    // 9; the other three have a bad block size.
    const std::pair<int, int> bad[] = {{-1, 9}, {10, 9}, {0, 0}, {0, 21}, {9, -3}};
    for (const auto& [threshold, blockSize] : bad)
        EXPECT_THROW(compressWith({1, 2, 3}, threshold, blockSize), std::invalid_argument)
            << threshold << ", " << blockSize;
}

TEST(Streaming, ReportsAFailedWrite) {
    // This Linux device opens normally but answers writes with ENOSPC. As stdio buffers its
    // output, the error may appear only at a flush.
    FilePtr full(std::fopen("/dev/full", "wb"), std::fclose);
    if (!full) GTEST_SKIP() << "no /dev/full";
    FilePtr in(std::tmpfile(), std::fclose);
    ASSERT_TRUE(in);
    const std::vector<uint8_t> input = random_bytes(300000, 8);
    std::fwrite(input.data(), 1, input.size(), in.get());
    std::rewind(in.get());
    EXPECT_THROW(compressStream(in.get(), full.get(), EncoderSettings{}), std::runtime_error);
}

}  // namespace
