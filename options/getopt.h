// Command-line option parser: one option letter per call.
//
// Options are introduced by "-" or "/"; letters may be clustered ("-lv"); a
// letter followed by ":" in the option string takes an argument, one followed
// by "(list)" may take one sub-option character from the list. An argument made
// of two introducers ("--", "//", ...) ends option processing.
//
// All parser state lives in one OptionParser: each command line gets a parser
// of its own, so nothing has to be reset between parses.
#pragma once
#include <cstdint>

namespace zavex {

class OptionParser {
public:
    char opt_flags[3] = "-/";      // introducer characters
    char opt_suff[2] = ":";        // suffix of a letter that takes an argument
    char opt_suff_opts[2] = "(";   // openers of a sub-option list
    char opt_suff_opte[2] = ")";   // closers, parallel to opt_suff_opts

    uint32_t optind = 1;       // index of the next argument to look at
    uint32_t opterr = 1;       // non-zero: errors are reported on standard error
    uint32_t optstop = 0;      // 1 once the end-of-options argument has been passed
    uint32_t optopt = 0;       // result of the latest call
    char* optarg = nullptr;    // argument of the option just returned, else null
    uint32_t optsig = 0;       // 1-based position of the sub-option just read, else 0
    char errchr = 0;           // result of a call that found an error (0)

    // Returns the next option letter, or 0 when argv[optind] is not an
    // option, when the arguments are used up, once optstop is set, or after
    // an error. The only change made to the argument strings: the ")" that
    // closes a parenthesised option argument becomes a terminator.
    uint32_t getopt(int32_t argc, char* const argv[], const char* opts);

private:
    unsigned char first_letter_of_next_argument(uint32_t count, char* const argv[]);
    uint32_t report_error(char* const argv[], const char* message, unsigned char letter);
    bool take_option_argument(uint32_t count, char* const argv[], uint32_t& nxtoptind);
    void read_sub_option(const char* opener);

    // Next unread character of the argument being taken apart, or null when
    // the next call starts on a new argument.
    char* current_token_ = nullptr;
};

// Writes argv[0], s, c and a newline to standard error, each verbatim.
void Err(char* const argv[], const char* s, char c);

}  // namespace zavex
