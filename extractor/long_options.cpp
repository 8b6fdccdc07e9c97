/*
 * Takes the long options out of the command line in a single pass, moving the arguments it leaves
 * alone towards the front of the same array. Flags and values are collected in a LongOptions,
 * while help, version and mistakes end the process on the spot. The check that --arg has a command
 * to go to is a separate call, because it needs to know what the archive stores.
 */
#include "long_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "decoder.h"
#include "help_text.h"
#include "printable.h"

namespace zavex {
namespace {

bool is_introducer(char c) { return c == '-' || c == '/'; }

// Each test guards the next: an empty argument or a lone "-" stops at its null and is not read
// past it.
bool ends_options(const char* arg) { return is_introducer(arg[0]) && is_introducer(arg[1]) && arg[2] == '\0'; }

// "--" and a name; "---" and the like stay the option parser's letters.
bool is_long_option(const char* arg) {
    const char c = arg[0] == '-' && arg[1] == '-' ? arg[2] : '\0';
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// One line naming what is wrong: `before`, the option's name as typed (its
// control bytes shown as "\xHH"), `after`.
[[noreturn]] void usage_error(const char* pname, const char* before, const std::string& name = "",
                              const char* after = "") {
    const std::string program = printable_name(pname);
    std::fprintf(stderr, "%s: %s%s%s ('%s --help' lists the options)\n", program.c_str(), before,
                 printable_name(name).c_str(), after, program.c_str());
    std::fflush(stderr);
    std::exit(2);
}

// The long options' names; the four flags come first, in LongOptions' order.
enum class LongName { Yes, Quiet, Check, Noexec, Target, Arg, Help, Version, Unknown };
// long_name turns an index here straight into a LongName, so both lists must keep the same order;
// a name not found yields the index 8, which is Unknown.
constexpr const char* kLongNames[] = {"yes", "quiet", "check", "noexec", "target", "arg", "help", "version"};

LongName long_name(const std::string& name) {
    size_t i = 0;
    while (i < std::size(kLongNames) && name != kLongNames[i]) ++i;
    return LongName(i);
}

[[noreturn]] void print_version() {
    std::fputs("zavex-sfx " ZAVEX_VERSION "\n", stdout);
    std::exit(std::fflush(stdout) == 0 && !std::ferror(stdout) ? 0 : kExitWriteFailed);
}

}  // namespace

LongOptions take_long_options(int* argc, char** argv) {
    LongOptions options;
    // Indexed by LongName, so these follow the order of its first four values.
    bool* const flags[] = {&options.yes, &options.quiet, &options.check, &options.noexec};
    int kept = 1;
    int i = 1;
    for (; i < *argc && !ends_options(argv[i]); ++i) {
        const char* arg = argv[i];
        if (!is_long_option(arg)) {
            argv[kept++] = argv[i];
            continue;
        }
        const char* equals = std::strchr(arg, '=');
        // Splits at the first "=", so "--target=a=b" names the folder "a=b".
        const std::string name = equals ? std::string(arg + 2, equals) : std::string(arg + 2);
        const LongName which = long_name(name);
        const bool takes_value = which == LongName::Target || which == LongName::Arg;
        if (which == LongName::Unknown) usage_error(argv[0], "unknown option --", name);
        if (!takes_value && equals) usage_error(argv[0], "option --", name, " takes no value");
        // Acts as soon as it is reached: a mistake further along the line goes unreported, one
        // before it has already ended the process.
        if (which == LongName::Help) long_usage(argv[0]);
        if (which == LongName::Version) print_version();
        if (which <= LongName::Noexec) {
            *flags[size_t(which)] = true;
            continue;
        }
        if (!equals && i + 1 >= *argc) usage_error(argv[0], "option --", name, " needs a value");
        // The next argument is the value whatever it looks like: "--arg --yes" passes "--yes" to
        // the command and does not set the flag.
        const char* value = equals ? equals + 1 : argv[++i];
        if (which == LongName::Arg) {
            options.command_args.emplace_back(value);
            continue;
        }
        // An empty target already stands for the current folder, so an empty value is refused; an
        // empty --arg is accepted. A repeated --target replaces the earlier one.
        if (*value == '\0') usage_error(argv[0], "option --target needs a folder");
        options.target = value;
    }
    // `kept` never passes `i`, so no unread argument is overwritten. "x -o --target d -- --yes"
    // becomes "x -o -- --yes", with *argc going from 6 to 4.
    for (; i < *argc; ++i) argv[kept++] = argv[i];
    argv[kept] = nullptr;
    *argc = kept;
    return options;
}

void require_command_for_args(const LongOptions& options, bool archive_has_command, const char* pname) {
    if (!options.command_args.empty() && !archive_has_command)
        usage_error(pname, "option --arg given, but the archive stores no command to run");
}

}  // namespace zavex
