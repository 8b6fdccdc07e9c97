// The archive program's long options ("--name"), taken out of the command
// line before the option parser sees it, so that every option letter and
// mask keeps its meaning.
#pragma once
#include <string>
#include <vector>

namespace zavex {

struct LongOptions {
    std::string target;                     // --target DIR; "" = the current folder
    bool yes = false;                       // --yes: no "De-archive Files?" question
    bool quiet = false;                     // --quiet: no banner, title, count or progress
    bool check = false;                     // --check: decode and check, write nothing
    bool noexec = false;                    // --noexec: the stored command is not run
    std::vector<std::string> command_args;  // --arg VALUE (repeatable): appended to the stored command
};

// Takes every argument made of "--" and a name (a letter first), and the
// value of an option that takes one ("--target DIR" or "--target=DIR"), out
// of `argv`, up to an end-of-options argument ("--", "-/", "/-", "//"),
// which stays with everything after it. `*argc` and `argv` are left holding
// the rest, in order, with a null pointer behind them. --help and --version
// print and end the process with 0; an unknown name or a missing value is
// reported on one line and ends it with 2, before anything else is done.
LongOptions take_long_options(int* argc, char** argv);

// --arg's values need a command to go to: when the archive stores none, one
// line says so and the process ends with 2, as for an unknown option, before
// anything is shown or written.
void require_command_for_args(const LongOptions& options, bool archive_has_command, const char* pname);

}  // namespace zavex
