// The stored command as the line before the question shows it.
#include <gtest/gtest.h>

#include "stored_command.h"

namespace zavex {
namespace {

TEST(ShownCommand, QuotedWhereAWordWouldNotReadBackAndEscaped) {
    struct Case {
        std::vector<std::string> words;
        const char* shown;
    } const cases[] = {
        {{"./setup.sh"}, "./setup.sh"},
        {{"./setup.sh", "--prefix", "/opt/my app"}, "./setup.sh --prefix '/opt/my app'"},
        {{"./a", "it's", "\"q\"", "back\\slash"}, "./a 'it'\\''s' '\"q\"' 'back\\slash'"},
        {{"./a", ""}, "./a ''"},
        {{"./a\x1b[2J", "tab\there"}, "./a\\x1B[2J tab\\x09here"},
    };
    for (const Case& c : cases) EXPECT_EQ(shown_command(c.words), c.shown);
}

}  // namespace
}  // namespace zavex
