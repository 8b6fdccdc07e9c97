/*
 * Checks that the long options are taken out of an argument vector and that the other words stay,
 * in order, for the option parser. Each test hands its words to a helper that builds a main-style
 * argv, runs the extraction on it in place and returns the options found with the words left.
 */
#include "long_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Taken {
    zavex::LongOptions options;
    std::vector<std::string> rest;  // what the option parser then sees
};

// Taken by value, because argv needs writable strings that outlive the call on it; the words left
// are copied out before they go.
Taken take(std::vector<std::string> args) {
    args.insert(args.begin(), "prog");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = int(args.size());
    Taken taken;
    taken.options = zavex::take_long_options(&argc, argv.data());
    // The closing null must move down together with argc.
    EXPECT_EQ(argv[size_t(argc)], nullptr);
    for (int i = 1; i < argc; ++i) taken.rest.push_back(argv[size_t(i)]);
    return taken;
}

TEST(LongOptions, TakenOutWithTheirValuesLeavingTheRestInOrder) {
    // The first --arg takes "--prefix=/x" although it looks like an option; both spellings add to
    // one list in order.
    const Taken t = take({"-o", "--target", "/opt/my app", "*.so", "--arg", "--prefix=/x", "--yes", "-x",
                          "--arg=second", "--quiet", "--noexec", "--check", "t*"});
    EXPECT_EQ(t.options.target, "/opt/my app");
    EXPECT_EQ(t.options.command_args, (std::vector<std::string>{"--prefix=/x", "second"}));
    EXPECT_TRUE(t.options.yes && t.options.quiet && t.options.noexec && t.options.check);
    EXPECT_EQ(t.rest, (std::vector<std::string>{"-o", "*.so", "-x", "t*"}));

    const Taken none = take({"-lv", "mask"});
    EXPECT_TRUE(none.options.target.empty() && none.options.command_args.empty());
    EXPECT_FALSE(none.options.yes || none.options.quiet || none.options.noexec || none.options.check);
    EXPECT_EQ(none.rest, (std::vector<std::string>{"-lv", "mask"}));
}

TEST(LongOptions, EndOfOptionsAndWhatIsNoNameStayForTheParser) {
    // The end word itself stays in the rest.
    for (const char* end : {"--", "-/", "/-", "//"}) {
        const Taken t = take({"--yes", end, "--quiet", "--bogus"});
        EXPECT_TRUE(t.options.yes);
        EXPECT_FALSE(t.options.quiet);
        EXPECT_EQ(t.rest, (std::vector<std::string>{end, "--quiet", "--bogus"}));
    }
    const Taken t = take({"---", "--=x", "--1", "-", "/yes"});
    EXPECT_EQ(t.rest, (std::vector<std::string>{"---", "--=x", "--1", "-", "/yes"}));
    // A value is taken whatever it looks like.
    EXPECT_EQ(take({"--target", "--"}).options.target, "--");
}

}  // namespace
