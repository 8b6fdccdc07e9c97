// zavex's command line: a subcommand, then short and long options and operands.
#pragma once
#include <string>
#include <vector>

namespace zavex {

struct OptionDef {
    char short_name;         // 0 = none
    const char* long_name;   // null = none
    bool takes_value;
};

struct ParsedOption {
    std::string name;   // the long name, or the short letter
    std::string value;
};

struct ParsedArgs {
    std::vector<ParsedOption> options;
    std::vector<std::string> operands;  // in order; after "-x" they are exclude masks
    std::vector<std::string> excludes;
    std::string error;                  // non-empty when the line is wrong
};

// `x_starts_excludes`: "-x" turns every later operand into an exclude mask.
ParsedArgs parse_args(const std::vector<std::string>& args, const std::vector<OptionDef>& defs,
                      bool x_starts_excludes);

}  // namespace zavex
