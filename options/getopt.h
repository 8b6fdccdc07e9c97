// Command-line option parser: one option letter per call.
//
// Options are introduced by "-" or "/"; letters may be clustered ("-lv"); a
// letter followed by ":" in the option string takes an argument, one followed
// by "(list)" may take one sub-option character from the list. An argument made
// of two introducers ("--", "//", ...) ends option processing.
//
// The state lives in namespace zavex so that it never meets the C library's
// getopt variables of the same names.
#pragma once
#include <cstdint>

namespace zavex {

extern char opt_flags[3];      // introducer characters, "-/"
extern char opt_suff[2];       // suffix of a letter that takes an argument, ":"
extern char opt_suff_opts[2];  // openers of a sub-option list, "("
extern char opt_suff_opte[2];  // closers, parallel to opt_suff_opts, ")"

extern uint32_t optind;   // index of the next argument to look at (starts at 1)
extern uint32_t opterr;   // non-zero: errors are reported on standard error
extern uint32_t optstop;  // 1 once the end-of-options argument has been passed
extern uint32_t optopt;   // result of the latest call
extern char* optarg;      // argument of the option just returned, else null
extern uint32_t optsig;   // 1-based position of the sub-option just read, else 0
extern char errchr;       // result of a call that found an error (0)

// Returns the next option letter, or 0 when argv[optind] is not an option,
// when the arguments are used up, once optstop is set, or after an error.
// The only change made to the argument strings: the ")" that closes a
// parenthesised option argument becomes a terminator.
uint32_t getopt(int32_t argc, char* const argv[], const char* opts);

// Writes argv[0], s, c and a newline to standard error, each verbatim.
void Err(char* const argv[], const char* s, char c);

// Restores every piece of parser state to its start value. The program parses
// its command line once; only tests need to parse several.
void getopt_reset_for_tests();

}  // namespace zavex
