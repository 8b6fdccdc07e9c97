// The encoder makes the shared vectors byte for byte: they come from an
// independent encoder that makes the same free choices as this one.
#include <gtest/gtest.h>

#include "codec_support.h"
#include "files.h"

using namespace zavex::test;

namespace {

class EncoderVectorTest : public ::testing::TestWithParam<const char*> {};

TEST_P(EncoderVectorTest, ReproducesStreamExactly) {
    ZAVEX_REQUIRE_VECTORS();
    const std::string base = vectors_dir() + "/" + GetParam();
    const std::vector<uint8_t> expected = bytes_of(read_file(base + ".stream"));
    const std::vector<uint8_t> input = bytes_of(read_file(base + ".out"));
    ASSERT_GE(expected.size(), 2u);
    // The header names the settings the stream was made with.
    const std::vector<uint8_t> made = compressWith(input, expected[0], expected[1]);
    EXPECT_EQ(made.size(), expected.size());
    EXPECT_TRUE(made == expected) << "streams first differ at byte "
                                  << std::mismatch(made.begin(), made.end(), expected.begin(), expected.end())
                                             .first -
                                         made.begin();
}

INSTANTIATE_TEST_SUITE_P(Shared, EncoderVectorTest,
                         ::testing::Values("empty", "one-byte", "text-b9-t0", "text-b1-t3-multiblock", "run-b1-t1",
                                           "periodic-b2-t0", "jpeg-b20-t9", "allbytes-b1-t2"),
                         [](const auto& param_info) {
                             std::string name = param_info.param;
                             for (char& c : name)
                                 if (c == '-') c = '_';
                             return name;
                         });

}  // namespace
