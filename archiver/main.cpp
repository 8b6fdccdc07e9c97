// zavex: makes self-extracting archives, and lists, tests and extracts them.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <new>
#include <stdexcept>

#include "codec_definitions.h"
#include "command_line.h"
#include "command_words.h"
#include "create_archive.h"
#include "printable.h"
#include "read_commands.h"
#include "sign_commands.h"
#include "thread_budget.h"
#include "extraction.h"

namespace {

const char kVersion[] = "zavex 0.1.0";

const char kUsage[] =
    "Usage: zavex COMMAND [OPTIONS] ...\n"
    "Makes self-extracting archives and reads archives of this format.\n"
    "\n"
    "Commands:\n"
    "  create OUTPUT [PATH...]   pack files and folders into the executable OUTPUT\n"
    "  list ARCHIVE [MASK...] [-x MASK...]\n"
    "                            list the members that match (all without masks)\n"
    "  test ARCHIVE              decode every member and check its CRC\n"
    "  extract ARCHIVE [MASK...] [-x MASK...]\n"
    "                            unpack the members that match (all without masks)\n"
    "  keygen -p PUBLIC -s SECRET\n"
    "                            make a key pair for signing archives\n"
    "  verify -p PUBLIC ARCHIVE  check the archive's signature with a public key\n"
    "\n"
    "Options of create:\n"
    "  -C, --directory DIR       read the PATHs from DIR; names are stored relative to it\n"
    "      --banner FILE         text shown before the archive asks to extract (FILE is\n"
    "                            read from the current folder, not from -C)\n"
    "  -b, --block-size N        block size in units of 100,000 bytes, 1-20 (default 20)\n"
    "  -r, --run-threshold N     byte-run threshold, 0-9, 0 = none (default 3)\n"
    "  -T, --threads N           at most N threads busy (default: the processors it may use)\n"
    "      --stub FILE           use FILE as the extractor program\n"
    "  -L, --follow-symlinks     store what symbolic links point to (default: store the links)\n"
    "  -f, --force               replace an existing OUTPUT\n"
    "      --files-from FILE     also pack the paths listed in FILE, one per line (- = standard input)\n"
    "      --null                the names in FILE end with NUL, as find -print0 writes them\n"
    "      --sign SECRET         sign the archive with the secret key file SECRET\n"
    "      --comment TEXT        the signature's trusted comment (default: time and file name)\n"
    "      --minisig             with --sign: also OUTPUT.minisig, which minisign -Vm OUTPUT checks\n"
    "      --run 'PROGRAM [ARGS...]'\n"
    "                            the archive program runs PROGRAM (relative to where it\n"
    "                            extracted) once every member is written; no shell\n"
    "\n"
    "Options of list:\n"
    "  -v, --verbose             a column with the mode each file gets when extracted,\n"
    "                            and whether the archive is signed\n"
    "\n"
    "Options of test:\n"
    "  -T, --threads N           at most N threads busy (default: the processors it may use)\n"
    "\n"
    "Options of keygen:\n"
    "  -p, --public-key FILE     where the public key goes\n"
    "  -s, --secret-key FILE     where the secret key goes (protected by a password)\n"
    "  -W, --without-password    store the secret key without a password\n"
    "  -f, --force               replace existing key files\n"
    "\n"
    "Options of verify:\n"
    "  -p, --public-key FILE     the signer's public key\n"
    "\n"
    "Options of extract:\n"
    "  -d, --directory DIR       unpack into DIR; a missing one appears only if all succeeded\n"
    "  -n, --never-overwrite     keep existing files\n"
    "  -o, --overwrite           replace existing files (otherwise they are kept and reported)\n"
    "  -f, --freshen             only replace existing files with newer members\n"
    "  -u, --update              replace older files and add missing ones\n"
    "  -j, --junk-paths          unpack every member into DIR itself\n"
    "  -c, --case-sensitive      masks tell upper from lower case\n"
    "  -p, --stdout              write the members to standard output\n"
    "  -T, --threads N           at most N threads busy (default: the processors it may use)\n"
    "  -x MASK...                leave out members matching any later MASK\n"
    "\n"
    "Common options:\n"
    "  -q, --quiet               print only errors\n"
    "  -v, --verbose             a line for every file\n"
    "  -h, --help                show this help\n"
    "      --version             show the version\n"
    "\n"
    "Masks use * ? and [...] and match the whole stored name, folders included\n"
    "(folders are separated by \\ in stored names; a / in a mask matches it, so\n"
    "write dir/* for everything under dir; a \\ makes the next character\n"
    "literal). A MASK that matches no member is named and is a failure.\n"
    "Exit code 0 means success, 1 a failure, 2 a wrong command line.\n";

int usage_error(const std::string& message) {
    std::fprintf(stderr, "zavex: %s\nTry 'zavex --help'.\n", zavex::printable_name(message).c_str());
    return 2;
}


// Accepts text only when strtol reads it to the end: for "12x" end stops at the x and the result
// is false. Empty text needs its own test, because end then points at the terminating NUL and the
// text would pass as 0. Both bounds are inclusive, and *out is written only on success.
bool parse_number(const std::string& text, long low, long high, long* out) {
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

// Reads a number in low..high for the option `what`; false (with the usage
// message) when the value is not one.
bool option_in_range(const std::string& value, long low, long high, const char* what, long* v) {
    // The message uses the same bounds as the check: with 1 and 20 it reads "block size must be 1
    // to 20".
    if (parse_number(value, low, high, v)) return true;
    usage_error(std::string(what) + " must be " + std::to_string(low) + " to " + std::to_string(high));
    return false;
}

// -T N: the run's thread budget is at most N (the processors it may use
// decide it otherwise); false after the usage message when N is not 1 to 256.
bool threads_option(const std::string& value, unsigned* cap) {
    long v = 0;
    if (!option_in_range(value, 1, 256, "threads", &v)) return false;
    *cap = unsigned(v);
    return true;
}

// Initialised before main starts, so it is complete when run() first calls commands(). Through
// with_common the letters q, v and h are taken in every command; a 0 marks an option that has only
// a long name.
const std::vector<zavex::OptionDef> kCommon = {
    {'q', "quiet", false}, {'v', "verbose", false}, {'h', "help", false}, {0, "version", false}};

std::vector<zavex::OptionDef> with_common(std::vector<zavex::OptionDef> defs) {
    defs.insert(defs.end(), kCommon.begin(), kCommon.end());
    return defs;
}

// Applies -q/-v; true when the option was one of them.
bool common_option(const zavex::ParsedOption& o, int* verbosity) {
    // The levels are 0 for quiet and 2 for verbose; run_list, run_test and run_verify start from
    // 1. A later option overwrites an earlier one, so -q -v ends at 2. help and version give false
    // here, as run() acts on them before a command's function is called.
    if (o.name == "quiet") *verbosity = 0;
    else if (o.name == "verbose") *verbosity = 2;
    else return false;
    return true;
}

// SOURCE_DATE_EPOCH, when set: the latest time an archive may store.
bool source_date_epoch(std::optional<int64_t>* latest) {
    // An unset variable succeeds and leaves *latest empty. One that is set but empty, or holds
    // something like "12s", fails in parse_number, and a negative time falls below the lower
    // bound.
    const char* text = std::getenv("SOURCE_DATE_EPOCH");
    if (!text) return true;
    long v = 0;
    if (!parse_number(text, 0, LONG_MAX, &v)) return false;
    *latest = int64_t(v);
    return true;
}

int run_create(const zavex::ParsedArgs& a) {
    zavex::CreateOptions o;
    zavex::SignOptions sign;
    unsigned cap = 0;
    for (const zavex::ParsedOption& opt : a.options) {
        long v = 0;
        if (common_option(opt, &o.verbosity)) continue;
        if (opt.name == "directory") o.collect.base_dir = opt.value;
        else if (opt.name == "banner") o.banner_file = opt.value;
        else if (opt.name == "stub") o.stub_file = opt.value;
        else if (opt.name == "follow-symlinks") o.collect.follow_symlinks = true;
        else if (opt.name == "force") o.force = true;
        else if (opt.name == "files-from") o.files_from = opt.value;
        else if (opt.name == "null") o.null_separated = true;
        else if (opt.name == "sign") sign.secret_key = opt.value;
        else if (opt.name == "comment") sign.comment = opt.value;
        else if (opt.name == "minisig") o.minisig = true;
        else if (opt.name == "run") {
            std::string why;
            if (!zavex::split_command_words(opt.value, &o.run_command, &why))
                return usage_error("--run: " + why + " in the command");
        }
        else if (opt.name == "block-size") {
            if (!option_in_range(opt.value, zavex::kMinBlockSize100k, zavex::kMaxBlockSize100k, "block size", &v)) return 2;
            o.encoder.blockSize100k = int(v);
        } else if (opt.name == "run-threshold") {
            if (!option_in_range(opt.value, zavex::kMinRunThreshold, zavex::kMaxRunThreshold, "run threshold", &v)) return 2;
            o.encoder.runThreshold = int(v);
        } else if (opt.name == "threads" && !threads_option(opt.value, &cap)) {
            return 2;
        }
    }
    o.encoder.threads = zavex::thread_budget_for_this_run(cap);
    if (a.operands.empty() || (a.operands.size() < 2 && o.files_from.empty()))
        return usage_error("create needs OUTPUT and at least one PATH (or --files-from)");
    if (o.null_separated && o.files_from.empty()) return usage_error("--null goes with --files-from");
    if (!source_date_epoch(&o.latest_time)) {
        std::fputs("zavex: SOURCE_DATE_EPOCH must be a whole number of seconds since 1970\n", stderr);
        return 1;
    }
    if (sign.comment && sign.secret_key.empty()) return usage_error("--comment goes with --sign");
    if (o.minisig && sign.secret_key.empty()) return usage_error("--minisig goes with --sign");
    o.output = a.operands[0];
    o.inputs.assign(a.operands.begin() + 1, a.operands.end());
    if (sign.secret_key.empty()) return zavex::create_archive(o);
    sign.output = o.output;
    sign.latest_time = o.latest_time;
    sign.stdin_taken = o.files_from == "-";
    std::unique_ptr<zavex::ArchiveSigner> signer;
    try {
        signer = zavex::make_archive_signer(sign);
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "zavex: %s\n", zavex::printable_name(e.what()).c_str());
        return 1;
    }
    o.signer = signer.get();
    return zavex::create_archive(o);
}

int run_keygen(const zavex::ParsedArgs& a) {
    zavex::KeygenOptions o;
    for (const zavex::ParsedOption& opt : a.options) {
        if (common_option(opt, &o.verbosity)) continue;
        if (opt.name == "public-key") o.public_key = opt.value;
        else if (opt.name == "secret-key") o.secret_key = opt.value;
        else if (opt.name == "without-password") o.without_password = true;
        else if (opt.name == "force") o.force = true;
    }
    // Operands are refused, not ignored, so a stray word on the command line stops the run before
    // any key is made.
    if (o.public_key.empty() || o.secret_key.empty() || !a.operands.empty())
        return usage_error("keygen needs -p PUBLIC and -s SECRET, and nothing else");
    return zavex::keygen(o);
}

int run_verify(const zavex::ParsedArgs& a) {
    int verbosity = 1;
    std::string public_key;
    for (const zavex::ParsedOption& opt : a.options) {
        if (common_option(opt, &verbosity)) continue;
        if (opt.name == "public-key") public_key = opt.value;
    }
    if (public_key.empty() || a.operands.size() != 1) return usage_error("verify needs -p PUBLIC and one ARCHIVE");
    return zavex::verify_archive(a.operands[0], public_key, verbosity);
}

int run_test(const zavex::ParsedArgs& a) {
    int verbosity = 1;
    unsigned cap = 0;
    for (const zavex::ParsedOption& opt : a.options) {
        if (common_option(opt, &verbosity)) continue;
        if (opt.name == "threads" && !threads_option(opt.value, &cap)) return 2;
    }
    if (a.operands.size() != 1) return usage_error("test needs one ARCHIVE");
    const int code = zavex::test_archive(a.operands[0], zavex::thread_budget_for_this_run(cap), verbosity);
    if (verbosity == 0) return code;
    return zavex::print_signature_status(a.operands[0]) ? code : 1;
}

int run_list(const zavex::ParsedArgs& a) {
    int verbosity = 1;
    for (const zavex::ParsedOption& opt : a.options) common_option(opt, &verbosity);
    if (a.operands.empty()) return usage_error("list needs an ARCHIVE");
    zavex::ListOptions o;
    o.show_modes = verbosity >= 2;
    o.include_masks.assign(a.operands.begin() + 1, a.operands.end());
    o.exclude_masks = a.excludes;
    const int code = zavex::list_archive(a.operands[0], o);
    if (code == 0 && verbosity >= 2 && !zavex::print_signature_status(a.operands[0])) return 1;
    return code;
}

int run_extract(const zavex::ParsedArgs& a) {
    zavex::ExtractOptions o;
    unsigned cap = 0;
    for (const zavex::ParsedOption& opt : a.options) {
        if (common_option(opt, &o.verbosity)) continue;
        if (opt.name == "threads" && !threads_option(opt.value, &cap)) return 2;
        if (opt.name == "directory") o.target_dir = opt.value;
        else if (opt.name == "never-overwrite") o.never_overwrite = true;
        else if (opt.name == "overwrite") o.overwrite = true;
        else if (opt.name == "freshen") o.freshen = true;
        else if (opt.name == "update") o.update = true;
        else if (opt.name == "junk-paths") o.junk_paths = true;
        else if (opt.name == "case-sensitive") o.case_sensitive = true;
        else if (opt.name == "stdout") o.to_stdout = true;
    }
    if (a.operands.empty()) return usage_error("extract needs an ARCHIVE");
    o.threads = zavex::thread_budget_for_this_run(cap);
    o.include_masks.assign(a.operands.begin() + 1, a.operands.end());
    o.exclude_masks = a.excludes;
    return zavex::extract_archive(a.operands[0], o);
}

// One row of the command table: the word typed, the options handed to parse_args, and the function
// that turns the parsed arguments into an exit code.
struct Command {
    const char* name;
    std::vector<zavex::OptionDef> defs;
    int (*run)(const zavex::ParsedArgs&);
};

const std::vector<Command>& commands() {
    static const std::vector<Command> list = {
        {"create",
         with_common({{'C', "directory", true}, {0, "banner", true}, {'b', "block-size", true},
                      {'r', "run-threshold", true}, {'T', "threads", true}, {0, "stub", true},
                      {'L', "follow-symlinks", false}, {'f', "force", false}, {0, "files-from", true},
                      {0, "null", false}, {0, "sign", true}, {0, "comment", true},
                      {0, "run", true}, {0, "minisig", false}}),
         run_create},
        {"list", with_common({}), run_list},
        {"keygen",
         with_common({{'p', "public-key", true}, {'s', "secret-key", true}, {'W', "without-password", false},
                      {'f', "force", false}}),
         run_keygen},
        {"verify", with_common({{'p', "public-key", true}}), run_verify},
        {"test", with_common({{'T', "threads", true}}), run_test},
        {"extract",
         with_common({{'d', "directory", true}, {'n', "never-overwrite", false}, {'o', "overwrite", false},
                      {'f', "freshen", false}, {'u', "update", false}, {'j', "junk-paths", false},
                      {'c', "case-sensitive", false}, {'p', "stdout", false}, {'T', "threads", true}}),
         run_extract},
    };
    return list;
}

int run(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return usage_error("no command given");
    // The comma expression prints and then yields 0, dropping the result of fputs. A failed write
    // is found later by with_output_checked.
    if (args[0] == "-h" || args[0] == "--help") return std::fputs(kUsage, stdout), 0;
    if (args[0] == "--version") return std::puts(kVersion), 0;
    for (const Command& c : commands()) {
        if (args[0] != c.name) continue;
        // The words after the command are parsed against that command's own options. The last
        // argument is true for extract and list, the two commands whose functions read excludes.
        const zavex::ParsedArgs parsed =
            zavex::parse_args({args.begin() + 1, args.end()}, c.defs,
                              std::string(c.name) == "extract" || std::string(c.name) == "list");
        // Tested before the search for help, so a line that fails to parse is reported even if it
        // also holds --help.
        if (!parsed.error.empty()) return usage_error(parsed.error);
        // Handled before c.run, so "create --help" works although OUTPUT is missing.
        for (const zavex::ParsedOption& o : parsed.options) {
            if (o.name == "help") return std::fputs(kUsage, stdout), 0;
            if (o.name == "version") return std::puts(kVersion), 0;
        }
        return c.run(parsed);
    }
    return usage_error("unknown command '" + args[0] + "'");
}

}  // namespace

// Whatever a command printed must have reached standard output. A failed
// command has reported its own failures.
static int with_output_checked(int code) {
    // Standard output is buffered, so a full disk may first show when the remaining bytes are
    // flushed. The flush is tried only when no earlier write has failed.
    int error = std::ferror(stdout) ? errno : 0;
    if (!error && std::fflush(stdout) != 0) error = errno;
    // A command's own failure code is kept: 2 stays 2 even when output was lost as well.
    if (!error || code != 0) return code;
    std::fprintf(stderr, "zavex: could not write standard output: %s\n", std::strerror(error));
    return 1;
}

int main(int argc, char** argv) {
    // Past a file-size limit a write then fails with EFBIG and is reported
    // like any failed write, instead of the signal ending the run.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        return with_output_checked(run(argc, argv));
    } catch (const std::bad_alloc&) {
        std::fputs("zavex: out of memory\n", stderr);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zavex: %s\n", zavex::printable_name(e.what()).c_str());
    }
    return 1;
}
