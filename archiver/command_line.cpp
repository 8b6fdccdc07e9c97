/*
 * Turns the argument list into options, operands and exclude masks in one left-to-right pass.
 * parse_args looks options up in the caller's table through find_short and find_long, and stops at
 * the first mistake with error set, so the lists then hold just what came before it.
 */
#include "command_line.h"

namespace zavex {
namespace {

const OptionDef* find_short(const std::vector<OptionDef>& defs, char c) {
    for (const OptionDef& s : defs)
        if (s.short_name == c) return &s;
    return nullptr;
}

// A null long_name is skipped because comparing a std::string with a null pointer is undefined.
const OptionDef* find_long(const std::vector<OptionDef>& defs, const std::string& name) {
    for (const OptionDef& s : defs)
        if (s.long_name && name == s.long_name) return &s;
    return nullptr;
}

// Both spellings of an option report one name, so a caller compares against the long name when
// there is one.
std::string name_of(const OptionDef& s) { return s.long_name ? s.long_name : std::string(1, s.short_name); }

}  // namespace

ParsedArgs parse_args(const std::vector<std::string>& args, const std::vector<OptionDef>& defs,
                      bool x_starts_excludes) {
    ParsedArgs out;
    bool options_done = false, excluding = false;
    auto operand = [&](const std::string& a) { (excluding ? out.excludes : out.operands).push_back(a); };
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty argument are operands.
        if (options_done || a.size() < 2 || a[0] != '-') {
            operand(a);
        } else if (a == "--") {
            options_done = true;
        } else if (a[1] == '-') {
            const size_t eq = a.find('=');
            const std::string name = a.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
            const OptionDef* def = find_long(defs, name);
            if (!def) return out.error = "unknown option --" + name, out;
            ParsedOption opt{name_of(*def), ""};
            if (def->takes_value) {
                // "--level=9" has eq = 7, giving name "level" and value "9". Without "=", the next
                // argument is taken as it is, even if it begins with "-".
                if (eq != std::string::npos) opt.value = a.substr(eq + 1);
                else if (i + 1 < args.size()) opt.value = args[++i];
                else return out.error = "option --" + name + " needs a value", out;
            } else if (eq != std::string::npos) {
                return out.error = "option --" + name + " takes no value", out;
            }
            out.options.push_back(opt);
        } else {
            for (size_t k = 1; k < a.size(); ++k) {
                if (a[k] == 'x' && x_starts_excludes) {
                    excluding = true;
                    continue;
                }
                const OptionDef* def = find_short(defs, a[k]);
                if (!def) return out.error = std::string("unknown option -") + a[k], out;
                ParsedOption opt{name_of(*def), ""};
                if (def->takes_value) {
                    if (k + 1 < a.size()) opt.value = a.substr(k + 1);
                    else if (i + 1 < args.size()) opt.value = args[++i];
                    else return out.error = std::string("option -") + a[k] + " needs a value", out;
                    // The value used up the cluster: if t takes a value, "-vt4" gives v, then t
                    // with "4".
                    k = a.size();
                }
                out.options.push_back(opt);
            }
        }
    }
    return out;
}

}  // namespace zavex
