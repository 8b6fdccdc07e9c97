// The option parser, driven the way the extractor drives it: whenever a call
// returns 0 with optind below argc, the argument at optind is taken as a mask.
#include "getopt.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace {

// No letter here takes an argument or a sub-option list; rows that test those bring their own
// string, such as "o:v" or "a(xyz)".
const char* const kDriverOptions = "cfhjlnosuvx";

// What one call returned and left behind (optind before any mask is taken).
struct Step {
    // Left implicit with defaults so that a table row can be as short as {'l', 2}, meaning no
    // argument and no sub-option.
    Step(uint32_t r, uint32_t ind, std::optional<std::string> arg = std::nullopt, uint32_t sig = 0)
        : result(r), optind(ind), optarg(std::move(arg)), optsig(sig) {}
    uint32_t result;
    uint32_t optind;
    // nullopt and "" are different results: no argument was given, or an empty one was, as in
    // NextArgumentTakenWhatever.
    std::optional<std::string> optarg;
    // Position in the sub-option list counted from one, with 0 for none: for "a(xyz)", "-ay" gives
    // 2 and "-a" gives 0.
    uint32_t optsig;
    bool operator==(const Step& o) const {
        return result == o.result && optind == o.optind && optarg == o.optarg && optsig == o.optsig;
    }
};

// Lets GoogleTest print a differing step readably; a letter appears as its number, so 'l' shows as
// 108.
std::ostream& operator<<(std::ostream& os, const Step& s) {
    os << "{result " << s.result << ", optind " << s.optind << ", optarg ";
    if (s.optarg) os << '"' << *s.optarg << '"'; else os << "null";
    return os << ", optsig " << s.optsig << "}";
}

// The fields with defaults can only be left off from the end, so a row that sets opterr to 0 must
// also spell out masks, err and stopped.
struct Case {
    const char* name;
    const char* opts;
    std::vector<std::string> args;  // after the program name "prog"
    std::vector<Step> steps;        // one per call, in order
    std::vector<std::string> masks = {};
    std::string err = "";
    bool stopped = false;  // optstop at the end
    uint32_t opterr = 1;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Argument strings the parser may write into, as a real argv.
struct Argv {
    explicit Argv(const std::vector<std::string>& args) {
        store.push_back({'p', 'r', 'o', 'g', '\0'});
        for (const auto& a : args) {
            // Copied into writable bytes because the parser may store a terminator inside an
            // argument, which a string literal would not allow.
            store.emplace_back(a.begin(), a.end());
            store.back().push_back('\0');
        }
        // Addresses are taken only once each string is complete, since appending its terminator
        // can move its bytes.
        for (auto& s : store) pointers.push_back(s.data());
        // As in a real argv, a null pointer follows the last argument; argc counts the strings and
        // so leaves it out.
        pointers.push_back(nullptr);
    }
    int32_t argc() const { return static_cast<int32_t>(store.size()); }
    std::vector<std::vector<char>> store;
    std::vector<char*> pointers;
};

class GetoptCase : public testing::TestWithParam<Case> {};

// Makes exactly one call per expected step, so a row can also cover calls made after the arguments
// have run out. Each row gets a fresh parser and fresh argument strings, so nothing written into
// them reaches the next row.
TEST_P(GetoptCase, GivesTheExpectedCalls) {
    const Case& c = GetParam();
    zavex::OptionParser parser;
    parser.opterr = c.opterr;
    Argv argv(c.args);
    std::vector<Step> steps;
    std::vector<std::string> masks;

    testing::internal::CaptureStderr();
    for (size_t i = 0; i < c.steps.size(); ++i) {
        const uint32_t result = parser.getopt(argv.argc(), argv.pointers.data(), c.opts);
        EXPECT_EQ(result, parser.optopt);
        // optarg points into the argument strings, so its text is copied right after the call that
        // set it.
        std::optional<std::string> optarg;
        if (parser.optarg) optarg = parser.optarg;
        // Recorded before a mask is taken. In MasksBetweenOptions the first call leaves optind at
        // 1, taking "a" moves it to 2, and the next call returns 'v' with optind 3.
        steps.emplace_back(result, parser.optind, std::move(optarg), parser.optsig);
        // A result of 0 with optind equal to argc means the arguments are used up, so there is no
        // mask to take.
        if (result == 0 && parser.optind < static_cast<uint32_t>(argv.argc()))
            masks.push_back(argv.pointers[parser.optind++]);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(steps, c.steps);
    EXPECT_EQ(masks, c.masks);
    EXPECT_EQ(parser.optstop, c.stopped ? 1u : 0u);
}

// Letters of one cluster share an optind that already points past it: "-lv" gives {'l', 2} and
// {'v', 2}. An illegal first letter leaves optind on its own argument, so "-q" gives {0, 1} and
// the driver then takes "-q" as a mask. After a valid letter the same mistake does not: "-vq"
// gives {0, 2}, and the next mask is "m".
const Case kCases[] = {
    // Plain options and clusters.
    {"Cluster", kDriverOptions, {"-lv", "m"}, {{'l', 2}, {'v', 2}, {0, 2}, {0, 3}}, {"m"}},
    {"SlashIntroduces", kDriverOptions, {"/l"}, {{'l', 2}, {0, 2}}},
    {"SlashInsideClusterIsALetter", kDriverOptions, {"-l/v"}, {{'l', 2}, {0, 2}, {'v', 2}, {0, 2}}, {},
     "prog: Illegal Option -- /\n"},
    {"HighByteLetter", "\xe9", {"-\xe9"}, {{0xe9, 2}, {0, 2}}},
    {"ParenthesesAndListAreLetters", "a(xyz)", {"-x", "-)"}, {{'x', 2}, {')', 3}, {0, 3}}},

    // Non-option arguments and the end of the arguments.
    {"LoneIntroducers", kDriverOptions, {"-", "/", "-v"}, {{0, 1}, {0, 2}, {'v', 4}, {0, 4}}, {"-", "/"}},
    {"EmptyArgumentsPassedOver", kDriverOptions, {"", "-v", "", ""}, {{'v', 3}, {0, 5}}},
    {"MasksBetweenOptions", kDriverOptions, {"a", "-v", "b"}, {{0, 1}, {'v', 3}, {0, 3}, {0, 4}}, {"a", "b"}},
    {"NoArguments", kDriverOptions, {}, {{0, 1}, {0, 1}}},

    // End of options.
    {"DoubleHyphenStops", kDriverOptions, {"--", "-v", "-l"}, {{0, 2}, {0, 3}, {0, 4}, {0, 4}}, {"-v", "-l"}, "", true},
    {"MixedIntroducersStop", kDriverOptions, {"/-", "-v"}, {{0, 2}, {0, 3}}, {"-v"}, "", true},
    {"TripleHyphenIsNoStop", kDriverOptions, {"---"}, {{0, 1}, {0, 2}, {0, 2}}, {"---"},
     "prog: Illegal Option -- -\nprog: Illegal Option -- -\n"},

    // Illegal letters.
    {"UnknownLetter", kDriverOptions, {"-q"}, {{0, 1}, {0, 2}}, {"-q"}, "prog: Illegal Option -- q\n"},
    {"UnknownLaterLetter", kDriverOptions, {"-vq", "m"}, {{'v', 2}, {0, 2}, {0, 3}}, {"m"},
     "prog: Illegal Option -- q\n"},
    {"ColonIsIllegal", kDriverOptions, {"-:"}, {{0, 1}}, {"-:"}, "prog: Illegal Option -- :\n"},
    {"ColonIsIllegalInArgumentString", "o:", {"-:"}, {{0, 1}}, {"-:"}, "prog: Illegal Option -- :\n"},
    {"SilentUnknownLetterKeepsCluster", kDriverOptions, {"-qv"}, {{0, 1}, {'v', 2}, {0, 2}}, {"-qv"}, "", false, 0},

    // Option arguments.
    {"ArgumentAttached", "o:v", {"-ofile", "-v"}, {{'o', 2, "file"}, {'v', 3}, {0, 3}}},
    {"ArgumentSeparate", "o:v", {"-o", "file", "-v"}, {{'o', 3, "file"}, {'v', 4}, {0, 4}}},
    {"ArgumentInParentheses", "o:v", {"-o(file)v"}, {{'o', 2, "file"}, {'v', 2}, {0, 2}}},
    {"ArgumentUnclosedParenthesis", "o:v", {"-o(file", "-v"}, {{'o', 2, "file"}, {'v', 3}, {0, 3}}},
    {"ArgumentAfterClusterLetter", "o:v", {"-vofile"}, {{'v', 2}, {'o', 2, "file"}, {0, 2}}},
    {"NextArgumentTakenWhatever", "o:v", {"-o", "-v", "-o", ""}, {{'o', 3, "-v"}, {'o', 5, ""}, {0, 5}}},
    {"ArgumentMissing", "o:v", {"-o"}, {{0, 2}, {0, 2}}, {}, "prog: Option Requires an Argument -- o\n"},
    {"ArgumentMissingAfterCluster", "o:v", {"-vo"}, {{'v', 2}, {0, 2}}, {}, "prog: Option Requires an Argument -- o\n"},
    {"ArgumentMissingSilently", "o:v", {"-o"}, {{0, 2}}, {}, "", false, 0},

    // Sub-options.
    {"SubOptionRead", "a(xyz)", {"-ay"}, {{'a', 2, {}, 2}, {0, 2}}},
    {"SubOptionAbsent", "a(xyz)", {"-a"}, {{'a', 2, {}, 0}, {0, 2}}},
    {"SubOptionUnlistedIsNextLetter", "a(xyz)", {"-aq"}, {{'a', 2, {}, 0}, {0, 2}}, {},
     "prog: Illegal Option -- q\n"},
    {"SubOptionThenListLetter", "a(xyz)", {"-axz"}, {{'a', 2, {}, 1}, {'z', 2}, {0, 2}}},
};

// The row's name becomes part of the test's name, so it must be unique and hold only letters and
// digits.
INSTANTIATE_TEST_SUITE_P(Parser, GetoptCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

TEST(Getopt, ClosingParenthesisOfArgumentBecomesTerminator) {
    zavex::OptionParser parser;
    Argv argv({"-o(file)v"});
    parser.getopt(argv.argc(), argv.pointers.data(), "o:v");
    // The ")" has been overwritten in place, so the argument string now ends after "file" and the
    // "v" behind it is cut off from view.
    EXPECT_STREQ(argv.pointers[1], "-o(file");
    // Compares addresses, not text: optarg must point into the argument itself, three characters
    // in, just past "-o(".
    EXPECT_EQ(parser.optarg, argv.pointers[1] + 3);
}

TEST(Getopt, ANewParserStartsFromTheFirstArgument) {
    Argv argv({"-lv", "--", "m"});
    zavex::OptionParser first;
    // Returns 'l' and leaves 'v' unread, so this parser is in the middle of an argument when the
    // second one starts.
    first.getopt(argv.argc(), argv.pointers.data(), kDriverOptions);  // stops inside the cluster
    zavex::OptionParser second;
    // 'l' again, not 'v', shows that the place inside a cluster belongs to each parser and is not
    // shared between them.
    EXPECT_EQ(second.getopt(argv.argc(), argv.pointers.data(), kDriverOptions), uint32_t('l'));
    EXPECT_EQ(second.optind, 2u);
    EXPECT_EQ(second.optstop, 0u);
}

TEST(Getopt, ErrWritesEveryPieceVerbatim) {
    // The name, the text and the letter all hold "%", so output that matches byte for byte shows
    // that none of them was treated as a printf format.
    char name[] = "a%s%nb";
    // Err takes the program's name from the first entry and adds the newline itself.
    char* argv[] = {name, nullptr};
    testing::internal::CaptureStderr();
    zavex::Err(argv, ": %d -- ", '%');
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "a%s%nb: %d -- %\n");
}

}  // namespace
