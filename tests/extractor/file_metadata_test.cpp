// The metadata record's parser: a body that fits the directories gives
// every entry; one whose counts, length or nanoseconds do not fit is passed
// over whole.
#include <gtest/gtest.h>

#include <string>

#include "file_metadata.h"

namespace zavex {
namespace {

// Shifts from the top byte down, so the most significant byte comes first: be(1, 2) gives 00 01.
// Bits above the requested width are dropped.
std::string be(uint64_t value, int bytes) {
    std::string out;
    for (int i = bytes - 1; i >= 0; --i) out += char((value >> (8 * i)) & 0xFF);
    return out;
}

// Fourteen bytes in all. The cast turns -1 seconds into eight FF bytes, two's complement, so times
// before 1970 can be stored.
std::string entry(uint16_t mode, int64_t seconds, uint32_t nanoseconds) {
    return be(mode, 2) + be(uint64_t(seconds), 8) + be(nanoseconds, 4);
}

TEST(FileMetadata, ParsesEntriesThatFitTheDirectories) {
    // The head holds the member count, then the path count, and the members' entries come before
    // the paths': 4 + 3 * 14 = 46 bytes.
    const std::string body = be(2, 2) + be(1, 2) + entry(0640, 1700000000, 5) + entry(04755, -1, 999999999) +
                             entry(02775, 0, 0);
    const FileMetadata m = parse_metadata_record(body, 2, 1);
    ASSERT_TRUE(m.present);
    // Fatal, because the next lines dereference the result.
    ASSERT_TRUE(m.member(0));
    EXPECT_EQ(m.member(0)->mode, 0640);
    EXPECT_EQ(m.member(0)->seconds, 1700000000);
    EXPECT_EQ(m.member(0)->nanoseconds, 5u);
    EXPECT_EQ(m.member(1)->mode, 0755);  // no set-user-ID bit, whatever is stored
    EXPECT_EQ(m.member(1)->seconds, -1);
    EXPECT_FALSE(m.member(2));
    EXPECT_FALSE(m.path(0));  // paths count from 1
    EXPECT_EQ(m.path(1)->mode, 0775);
    EXPECT_FALSE(m.path(2));
}

TEST(FileMetadata, ABodyThatDoesNotFitIsPassedOverWhole) {
    // 4 + 14 = 18 bytes for one member and no path; the rows below alter this body or the counts
    // it is checked against.
    const std::string good = be(1, 2) + be(0, 2) + entry(0644, 10, 0);
    const struct {
        const char* what;
        std::string body;
        uint32_t members, paths;
    } cases[] = {
        {"member count differs", good, 2, 0},
        {"path count differs", good, 1, 1},
        {"one byte short", good.substr(0, good.size() - 1), 1, 0},
        {"one byte more", good + "x", 1, 0},
        {"no head", "", 0, 0},
        {"a whole second of nanoseconds", be(1, 2) + be(0, 2) + entry(0644, 10, 1000000000), 1, 0},
    };
    for (const auto& c : cases) {
        const FileMetadata m = parse_metadata_record(c.body, c.members, c.paths);
        EXPECT_FALSE(m.present) << c.what;
        EXPECT_FALSE(m.member(0)) << c.what;
    }
    // The unaltered body still parses, so the failures above come from the alterations.
    EXPECT_TRUE(parse_metadata_record(good, 1, 0).present);
}

}  // namespace
}  // namespace zavex
