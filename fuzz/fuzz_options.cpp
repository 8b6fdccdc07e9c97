// The option parsers on arbitrary argument vectors: the extractor's getopt
// (arguments split at NUL bytes, as its driver loops over them) and the
// archiver's command line. Byte 0 picks the option string.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "command_line.h"
#include "fuzz_support.h"
#include "getopt.h"

namespace {

const char* const kOptionStrings[] = {"cfhjlnosuvx", "ab:c(xyz)d", "a:b(12)c(pq)", ""};

void run_getopt(const std::vector<std::string>& args, const char* opts) {
    // getopt may write a terminator into an argument, so each is a copy.
    std::vector<std::unique_ptr<char[]>> storage;
    std::vector<char*> argv;
    for (const std::string& a : args) {
        storage.emplace_back(new char[a.size() + 1]);
        std::memcpy(storage.back().get(), a.c_str(), a.size() + 1);
        argv.push_back(storage.back().get());
    }
    argv.push_back(nullptr);
    const int32_t argc = int32_t(args.size());

    zavex::OptionParser parser;
    parser.opterr = 0;
    // The extractor driver's loop: options, then one operand, until the end.
    uint32_t guard = 0;
    while (parser.optind < uint32_t(argc)) {
        uint32_t letter;
        while ((letter = parser.getopt(argc, argv.data(), opts)) != 0) {
            zavex::fuzz::require(parser.optind <= uint32_t(argc), "optind past the arguments");
            zavex::fuzz::require(++guard < 100000, "getopt does not come to an end");
        }
        if (parser.optind < uint32_t(argc)) ++parser.optind;
        zavex::fuzz::require(++guard < 100000, "argument loop does not come to an end");
    }
}

const std::vector<zavex::OptionDef> kSpecs = {{'d', "directory", true}, {'n', "never-overwrite", false},
                                               {'o', "overwrite", false}, {0, "banner", true},
                                               {'T', "threads", true},    {0, "version", false}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const char* opts = kOptionStrings[data[0] % (sizeof kOptionStrings / sizeof *kOptionStrings)];
    std::vector<std::string> args = zavex::fuzz::split_at_nul(data + 1, size - 1, 64);
    run_getopt(args, opts);

    args.erase(args.begin());  // parse_args gets the words after the command
    const zavex::ParsedArgs parsed = zavex::parse_args(args, kSpecs, (data[0] & 0x80) != 0);
    if (parsed.error.empty())
        zavex::fuzz::require(parsed.operands.size() + parsed.excludes.size() <= args.size(), "more operands than words");
    return 0;
}
