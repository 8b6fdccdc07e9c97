#include "help_text.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "files.h"

namespace {

using zavex::test::read_file;

// The committed text names the program "PROGRAM".
std::string expected_help(const std::string& pname) {
    std::string text = read_file(std::string(ZAVEX_TEST_DATA_DIR) + "/help.txt");
    const std::string placeholder = "PROGRAM";
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + pname.size()))
        text.replace(at, placeholder.size(), pname);
    return text;
}

// Runs usage() in a child whose standard output goes to `out_file`.
void usage_into(const std::string& out_file, const char* pname) {
    std::fflush(stdout);
    const int fd = open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(fd, STDOUT_FILENO);
    zavex::usage(pname);
}

TEST(HelpTextDeathTest, PrintsEveryLineWithTheNameAndExitsWithStatus2) {
    zavex::test::TempDir dir;
    const std::string out = dir.file("help.out");
    // A name with a conversion in it shows that the name is never a format.
    const char* pname = "zx%s%d";
    EXPECT_EXIT(usage_into(out, pname), testing::ExitedWithCode(2), "^$");
    EXPECT_EQ(read_file(out), expected_help(pname));
}

}  // namespace
