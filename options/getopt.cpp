#include "getopt.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "printable.h"

namespace zavex {

namespace {

bool is_one_of(const char* set, unsigned char c) { return c != 0 && std::strchr(set, c) != nullptr; }

uint32_t argument_count(int32_t argc) { return argc > 0 ? static_cast<uint32_t>(argc) : 0; }

}  // namespace

// Moves to the next non-empty argument and returns its option letter, or 0 when
// it is no option (optind left at it), the arguments are used up, or it is the
// end-of-options argument (optind moved past it).
unsigned char OptionParser::first_letter_of_next_argument(uint32_t count, char* const argv[]) {
    current_token_ = nullptr;
    while (optind < count && argv[optind][0] == '\0') ++optind;
    if (optind >= count) return 0;
    char* arg = argv[optind];
    if (!is_one_of(opt_flags, arg[0]) || arg[1] == '\0') return 0;
    if (arg[2] == '\0' && is_one_of(opt_flags, arg[1])) {
        optstop = 1;
        ++optind;
        return 0;
    }
    current_token_ = arg + 2;
    return static_cast<unsigned char>(arg[1]);
}

uint32_t OptionParser::report_error(char* const argv[], const char* message, unsigned char letter) {
    if (opterr) Err(argv, message, static_cast<char>(letter));
    optopt = static_cast<unsigned char>(errchr);
    return optopt;
}

// Takes the argument of an option whose letter has ":" after it: the rest of
// the current argument ("(text)" or plain text), else the whole next argument.
// Returns false when there is no next argument.
bool OptionParser::take_option_argument(uint32_t count, char* const argv[], uint32_t& nxtoptind) {
    char* rest = current_token_;
    if (*rest == '(') {
        optarg = rest + 1;
        char* close = std::strchr(optarg, ')');
        if (close) *close = '\0';
        current_token_ = close ? close + 1 : nullptr;
        return true;
    }
    if (*rest != '\0') {
        optarg = rest;
        current_token_ = nullptr;
        return true;
    }
    if (nxtoptind >= count) return false;
    optarg = argv[nxtoptind++];
    return true;
}

// Reads the sub-option character, if the next character of the argument is one
// of the list that opens at `opener` in the option string.
void OptionParser::read_sub_option(const char* opener) {
    const char closer = opt_suff_opte[std::strchr(opt_suff_opts, *opener) - opt_suff_opts];
    const char c = *current_token_;
    if (c == '\0') return;
    uint32_t optcnt = 1;
    for (const char* item = opener + 1; *item != '\0' && *item != closer; ++item, ++optcnt) {
        if (*item == c) {
            optsig = optcnt;
            ++current_token_;
            return;
        }
    }
}

uint32_t OptionParser::getopt(int32_t argc, char* const argv[], const char* opts) {
    optarg = nullptr;
    optopt = 0;
    optsig = 0;
    if (optstop) return 0;

    const uint32_t count = argument_count(argc);
    uint32_t optincr = 1;
    unsigned char letter = 0;
    if (current_token_ && *current_token_ != '\0') {
        letter = static_cast<unsigned char>(*current_token_++);
        optincr = 0;  // a later letter of a cluster: optind is already past it
    } else {
        letter = first_letter_of_next_argument(count, argv);
        if (letter == 0) return 0;
    }

    const char* found = is_one_of(opt_suff, letter) ? nullptr : std::strchr(opts, letter);
    if (!found) return report_error(argv, ": Illegal Option -- ", letter);

    uint32_t nxtoptind = optind + optincr;
    const unsigned char kind = static_cast<unsigned char>(found[1]);
    if (is_one_of(opt_suff, kind)) {
        if (!take_option_argument(count, argv, nxtoptind)) {
            optind = nxtoptind;
            return report_error(argv, ": Option Requires an Argument -- ", letter);
        }
    } else if (is_one_of(opt_suff_opts, kind)) {
        read_sub_option(found + 1);
    }
    optind = nxtoptind;
    optopt = letter;
    return optopt;
}

// The program's name and the letter are shown with control bytes as "\xHH".
void Err(char* const argv[], const char* s, char c) {
    if (argv && argv[0]) std::fputs(printable_name(argv[0]).c_str(), stderr);
    std::fputs(s, stderr);
    std::fputs(printable_name(std::string(1, c)).c_str(), stderr);
    std::fputc('\n', stderr);
}

}  // namespace zavex
