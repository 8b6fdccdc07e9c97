/*
 * Checks the wildcard matcher in three ways: against a table of masks and names with fixed
 * answers, against a simple backtracking matcher on all short strings of a tiny alphabet, and on
 * masks whose many stars would make naive backtracking explode. The table covers sets, escapes and
 * case folding, which the backtracking matcher does not know, so new rules of that kind need rows
 * of their own. A last test converts masks typed with "/" and feeds one result back into the
 * matcher, tying the two functions together.
 */
#include "wildcard.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

enum Case { kBoth, kFold, kExact };  // which `ic` settings a row holds for

struct Row {
    const char* mask;
    const char* name;
    Case ic;
    // Compared as an exact number, so a match must return 1 and not just something other than
    // zero.
    int expected;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
    // Indexed by the enum's value, so the order here must follow that of Case.
    static const char* const kCaseNames[] = {"both", "ic=1", "ic=0"};
    return os << "mask \"" << r.mask << "\" name \"" << r.name << "\" " << kCaseNames[r.ic];
}

// Masks and names as C++ literals: "\\" is one backslash.
const Row kRows[] = {
    // Empty mask and stars.
    {"", "", kBoth, 1},
    {"", "a", kBoth, 0},
    {"*", "", kBoth, 1},
    {"*", "dir\\x.h", kBoth, 1},
    {"**", "", kBoth, 0},
    {"**", "a", kBoth, 1},
    {"x**", "xy", kBoth, 1},
    {"x**", "x", kBoth, 0},
    {"x*", "x", kBoth, 1},
    {"x*", "xy", kBoth, 1},
    {"*a*b", "xaxxb", kBoth, 1},
    {"*a*b", "xaxxbc", kBoth, 0},
    {"a*", "ba", kBoth, 0},

    // Question mark.
    {"?", "a", kBoth, 1},
    {"?", "\\", kBoth, 1},
    {"?", "", kBoth, 0},
    {"?", "ab", kBoth, 0},
    {"a?c", "abc", kBoth, 1},

    // Literal bytes and case folding.
    {"*.h", "x.h", kBoth, 1},
    {"*.h", "dir\\x.h", kBoth, 1},
    {"*.h", "X.H", kFold, 1},
    {"*.h", "X.H", kExact, 0},
    {"ABC", "abc", kFold, 1},
    {"abc", "abd", kBoth, 0},
    {"abc", "ab", kBoth, 0},
    {"ab", "abc", kBoth, 0},
    {"\xe9", "\xc9", kFold, 0},
    {"\xe9", "\xe9", kBoth, 1},

    // The masks of the help text.
    {"*.[ch]", "main.c", kBoth, 1},
    {"*.[ch]", "dir\\x.h", kBoth, 1},
    {"*.[ch]", "x.o", kBoth, 0},
    {"*.[ch]", "x.cc", kBoth, 0},
    {"[df]*", "dump.c", kBoth, 1},
    {"[df]*", "f", kBoth, 1},
    {"[df]*", "ed", kBoth, 0},
    {"*ll.c", "shell.c", kBoth, 1},
    {"*ll.c", "shell.cc", kBoth, 0},

    // Sets: empty, negated, closing bracket, escapes, hyphens, ranges.
    {"[]", "", kBoth, 0},
    {"[]", "]", kBoth, 0},
    {"[]", "a", kBoth, 0},
    {"[!]", "a", kBoth, 1},
    {"[!]", "]", kBoth, 1},
    {"[!]", "", kBoth, 0},
    {"[!]", "ab", kBoth, 0},
    {"[]x]", "]", kBoth, 0},
    {"[]x]", "x", kBoth, 0},
    {"[]x]", "x]", kBoth, 0},
    {"[\\]x]", "]", kBoth, 1},
    {"[\\]x]", "x", kBoth, 1},
    {"[\\]x]", "\\", kBoth, 0},
    {"[-a]", "-", kBoth, 1},
    {"[-a]", "a", kBoth, 1},
    {"[-a]", "b", kBoth, 0},
    {"[a-]", "a", kBoth, 0},
    {"[a-]", "-", kBoth, 0},
    {"[a-c-e]", "c", kBoth, 1},
    {"[a-c-e]", "d", kBoth, 1},
    {"[a-c-e]", "e", kBoth, 1},
    {"[a-c-e]", "a", kBoth, 0},
    {"[a-c-e]", "b", kBoth, 0},
    {"[z-a]", "a", kBoth, 0},
    {"[z-a]", "m", kBoth, 0},
    {"[z-a]", "z", kBoth, 0},
    {"[!a-c]x", "dx", kBoth, 1},
    {"[!a-c]x", "bx", kBoth, 0},
    {"[^a-c]", "d", kBoth, 1},
    {"[^a-c]", "a", kBoth, 0},
    {"[a\\-c]", "-", kBoth, 1},
    {"[a\\-c]", "b", kBoth, 0},
    {"[\x80-\xff]", "\xff", kBoth, 1},
    {"[\x80-\xff]", "\x7f", kBoth, 0},
    {"[abc", "a", kBoth, 0},
    {"[abc", "[abc", kBoth, 0},
    {"[a\\", "a", kBoth, 0},
    {"[a]", "", kBoth, 0},
    {"[A-Z]", "q", kFold, 1},
    {"[A-Z]", "q", kExact, 0},
    {"[a-z]", "Q", kFold, 1},
    {"[a-z]", "Q", kExact, 0},
    {"[a-z]", "\xe1", kFold, 0},
    {"[\xc1]", "\xe1", kFold, 0},

    // Backslash escapes outside sets.
    {"\\*", "*", kBoth, 1},
    {"\\*", "a", kBoth, 0},
    {"\\*", "", kBoth, 0},
    {"a\\", "a", kBoth, 0},
    {"a\\", "a\\", kBoth, 0},
    {"\\", "\\", kBoth, 0},
    {"dir\\\\*.h", "dir\\x.h", kBoth, 1},
    {"dir\\*.h", "dir\\x.h", kBoth, 0},
    {"dir\\*.h", "dir*.h", kBoth, 1},
};

class WildcardRow : public testing::TestWithParam<Row> {};

TEST_P(WildcardRow, Matches) {
    const Row& r = GetParam();
    // A kBoth row passes both conditions and runs twice; a kFold or kExact row runs once and says
    // nothing about the other setting.
    if (r.ic != kExact) {
        EXPECT_EQ(zavex::recmatch(r.mask, r.name, 1), r.expected) << "ic=1";
    }
    if (r.ic != kFold) {
        EXPECT_EQ(zavex::recmatch(r.mask, r.name, 0), r.expected) << "ic=0";
    }
}

INSTANTIATE_TEST_SUITE_P(Masks, WildcardRow, testing::ValuesIn(kRows));

// Plain backtracking over "*", "?" and literal bytes, trying every start of
// every star: what the matcher must agree with, however it prunes.
bool reference_match(const std::string& mask, size_t m, const std::string& name, size_t n) {
    if (m == mask.size()) return n == name.size();
    if (mask[m] == '*') {
        // A star at the end of the mask takes whatever is left, even nothing, so "x*" matches "x".
        if (m + 1 == mask.size()) return true;
        // A star with more mask behind it may take nothing (i == n), but the rest must start on a
        // byte that exists. For "x**" and "x", the first star is reached with n = 1, the loop has
        // no turn and the answer is false, as the table says too.
        for (size_t i = n; i < name.size(); ++i)
            if (reference_match(mask, m + 1, name, i)) return true;
        return false;
    }
    if (n == name.size()) return false;
    // Bytes are compared without folding, so this can be held only against recmatch with ic 0.
    return (mask[m] == '?' || mask[m] == name[n]) && reference_match(mask, m + 1, name, n + 1);
}

// Every string of up to `max_len` bytes from `alphabet`.
std::vector<std::string> all_strings(const std::string& alphabet, size_t max_len) {
    std::vector<std::string> out{""};
    // The list is read while it grows: each string is extended by one byte and appended, so
    // lengths never fall and the loop can stop at the first string of max_len bytes. For "ab" and
    // 2 it gives "", a, b, aa, ab, ba, bb. The alphabet must not be empty unless max_len is 0, or
    // i would run past the end.
    for (size_t i = 0; out[i].size() < max_len; ++i)
        for (const char c : alphabet) out.push_back(out[i] + c);
    return out;
}

TEST(Wildcard, StarsAgreeWithPlainBacktracking) {
    const std::vector<std::string> names = all_strings("ab", 6);
    // That is 1365 masks against 127 names; the first disagreement ends the test.
    for (const std::string& mask : all_strings("ab*?", 5))
        for (const std::string& name : names)
            ASSERT_EQ(zavex::recmatch(mask.c_str(), name.c_str(), 0), reference_match(mask, 0, name, 0) ? 1 : 0)
                << "mask \"" << mask << "\" name \"" << name << "\"";
}

// Many stars against a long name that nearly matches: plain backtracking
// would try about 256^8 ways before it gave up.
TEST(Wildcard, ManyStarsOnALongNameComeToAnEnd) {
    const std::string name(256, 'a');
    // Each mask needs a "b" at the end, which the name lacks, so failure shows only after the
    // stars have been tried; adding the "b" below proves that the early end does not cost a real
    // match. No time limit is set here: a matcher that explodes would show as a hang.
    for (const char* mask : {"*a*a*a*a*a*a*a*a*b", "*?*?*?*?*?*?*?*?*[b]", "**********a**********b"}) {
        EXPECT_EQ(zavex::recmatch(mask, name.c_str(), 1), 0) << mask;
        EXPECT_EQ(zavex::recmatch(mask, (name + "b").c_str(), 1), 1) << mask;
    }
}

// A "/" typed in a mask stands for either separator; escaped or inside a
// set it stays itself, and everything else is kept as typed.
TEST(Wildcard, TypedSlashesMatchStoredBackslashes) {
    // In "[/]x/" the set closes before the x, so only the second slash is rewritten; in "[a/" the
    // set never closes and its slash stays.
    const struct {
        const char* typed;
        const char* mask;
    } cases[] = {
        {"src/*.txt", "src[/\\\\]*.txt"},
        {"/a//b/", "[/\\\\]a[/\\\\][/\\\\]b[/\\\\]"},
        {"a\\/b", "a\\/b"},
        {"[/]x/", "[/]x[/\\\\]"},
        {"[!/]/", "[!/][/\\\\]"},
        {"[a/", "[a/"},
        {"ends\\", "ends\\"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(zavex::mask_for_stored_names(c.typed), c.mask) << c.typed;
    const std::string mask = zavex::mask_for_stored_names("src/*.txt");
    // The slash has become a set holding "/" and an escaped backslash, so it matches either
    // separator but no other byte, such as the X below.
    EXPECT_EQ(zavex::recmatch(mask.c_str(), "src\\a.txt", 1), 1);
    EXPECT_EQ(zavex::recmatch(mask.c_str(), "src/a.txt", 1), 1);
    EXPECT_EQ(zavex::recmatch(mask.c_str(), "srcXa.txt", 1), 0);
}

}  // namespace
