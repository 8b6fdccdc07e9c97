// Texts from an archive as a terminal is given them: control bytes escaped,
// each kind keeping only the layout it needs.
#include "printable.h"

#include <gtest/gtest.h>

namespace zavex {
namespace {

TEST(PrintableTest, EachKindKeepsOnlyItsLayout) {
    const std::string raw = std::string("a\tb\nc\rd\x1b[2Je\x7f") + '\0' + "\xc3\xa9";
    EXPECT_EQ(printable_name(raw), "a\\x09b\\x0Ac\\x0Dd\\x1B[2Je\\x7F\\x00\xc3\xa9");
    EXPECT_EQ(printable_text(raw.data(), raw.size()), "a\tb\nc\rd\\x1B[2Je\\x7F\\x00\xc3\xa9");
    EXPECT_EQ(printable_line(raw), "a\tb\\x0Ac\\x0Dd\\x1B[2Je\\x7F\\x00\xc3\xa9");
}

}  // namespace
}  // namespace zavex
