/*
 * Prepares hostile archives for a run and judges how the run ended. An SfxFile writes the
 * extractor's bytes once, swaps the trailer behind them before each run, and hands back a
 * ProcessResult. ended_with_a_known_outcome then checks that result against a table of exit codes
 * and the messages that must close standard error. run_zavex takes the other route and calls list,
 * test and extract in this process with both output streams captured. The remaining helpers create
 * folders and look at what a run left in them.
 */
#include "hostile_support.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>

#include "extraction.h"
#include "read_commands.h"

namespace fs = std::filesystem;

namespace zavex::test {

// The bare program's length is kept so that set_trailer can find where the program stops. Only the
// run folder itself is created, so `home` must already exist.
SfxFile::SfxFile(const std::string& home) : path_(home + "/archive.sfx"), run_dir_(home + "/run") {
    const std::string program = read_file(built_program("zavex-sfx"));
    program_size_ = program.size();
    write_file(path_, program, 0755);
    fs::create_directory(run_dir_);
}

void SfxFile::set_trailer(const std::string& trailer) {
    // Cutting the file back to the program's length drops the previous trailer, so a shorter
    // trailer leaves no bytes of a longer one behind.
    fs::resize_file(path_, program_size_);
    // The stream closes when the function returns, so the file is no longer open for writing when
    // run starts it; Linux refuses to execute a file that is.
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << trailer;
}

ProcessResult SfxFile::run(const std::vector<std::string>& args, const std::string& stdin_data) const {
    return run_sfx(path_, args, run_dir_, stdin_data);
}

namespace {

// The last lines of standard error after a failure, by exit code as the
// parent sees it. A "#" in an ending stands for a decimal number; the end-of-
// input message is followed by the C library's report, a line of its own.
const std::map<int, std::vector<std::string>>& endings() {
    // A parent sees only the low eight bits of an exit status, so 300 is keyed as 44 and 500 as
    // 244. Where a code lists two endings, as 210 does, either one is enough.
    static const std::map<int, std::vector<std::string>> map = {
        {100, {"\nCompressed file ends unexpectedly;\n\tperhaps it is corrupted?  *Possible* reason follows.\nMobek: "}},
        {110, {"Improper or Corrupted Central Directory\n"}},
        {125, {"Corrupt Archive. Invalid CRC\n"}},
        {210, {"Improper or Corrupted Path Directory (1)\n", "Improper or Corrupted File Directory: #\n"}},
        {212, {"Improper or Corrupted Path Directory (2)\n"}},
        {214, {"Improper or Corrupted Path Directory (3)\n"}},
        {216, {"Improper or Corrupted Path Directory (4)\n"}},
        {250, {"\nblock overrun during decompression,\n\twhich probably means the compressed file\n\tis corrupted.\n"}},
        {300 & 0xFF, {"\ncompressed file didn't unblock correctly,\n\twhich probably means it is corrupted.\n"}},
        {500 & 0xFF, {"\nCan't allocate enough memory for decompression.\n\tRequested # bytes for a block size of "
                      "#.\n\tFind a machine with more memory, perhaps?\n"}},
    };
    return map;
}

// Whether `text` from `at` on is `pattern`, "#" matching one or more digits.
bool matches_at(const std::string& text, size_t at, const std::string& pattern) {
    for (const char p : pattern) {
        if (p == '#') {
            // At least one digit is required, and then the whole run of digits is consumed, so a
            // pattern cannot have a digit of its own directly after "#".
            if (at >= text.size() || !std::isdigit(static_cast<unsigned char>(text[at]))) return false;
            while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
        } else if (at >= text.size() || text[at++] != p) {
            return false;
        }
    }
    // Text left over after the pattern is a mismatch; this is what ties a match to the end of
    // standard error.
    return at == text.size();
}

// Whether standard error ends with `ending`, which starts a line.
bool ends_with_message(const std::string& err, const std::string& ending, int code) {
    std::string text = err;
    if (code == 100) {  // drop the C library's report after "Mobek: "
        const size_t mobek = text.rfind("Mobek: ");
        // The C library's report must be exactly one line and the last one: the first newline
        // after "Mobek: " has to be the final character.
        if (mobek == std::string::npos || text.back() != '\n' || text.find('\n', mobek) != text.size() - 1)
            return false;
        // Seven is the length of "Mobek: ", so the text now stops where the table's entry for code
        // 100 stops.
        text.erase(mobek + 7);
    }
    // A message that starts with a newline may follow text without one.
    for (size_t at = 0; at < text.size(); ++at)
        if ((at == 0 || text[at - 1] == '\n' || ending[0] == '\n') && matches_at(text, at, ending)) return true;
    return false;
}

}  // namespace

testing::AssertionResult ended_with_a_known_outcome(const ProcessResult& r) {
    // Checked before the exit code, so a sanitizer report fails the run even when it exits with 0.
    if (r.err.find("Sanitizer") != std::string::npos || r.err.find("runtime error:") != std::string::npos)
        return testing::AssertionFailure() << "sanitizer report:\n" << r.err;
    if (r.exit_code == 0) return testing::AssertionSuccess();
    // This code is handled apart from the table because its message may stand anywhere in standard
    // error, not just at the end.
    if (r.exit_code == kExitMemberNotWritten) {  // the run went on after reporting a skipped member
        for (const char* skip : {"skipping", "Skipping: "})
            if (r.err.find(skip) != std::string::npos) return testing::AssertionSuccess();
        return testing::AssertionFailure() << "exit code 73 without a skipped member:\n" << r.err;
    }
    const auto it = endings().find(r.exit_code);
    if (it == endings().end()) return testing::AssertionFailure() << "exit code " << r.exit_code << ":\n" << r.err;
    bool found = false;
    for (const std::string& ending : it->second) found = found || ends_with_message(r.err, ending, r.exit_code);
    if (!found)
        return testing::AssertionFailure() << "exit code " << r.exit_code << " without its message:\n" << r.err;
    return testing::AssertionSuccess();
}

ZavexCodes run_zavex(const std::string& archive, const std::string& target, bool overwrite) {
    ZavexCodes codes;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    codes.list = list_archive(archive);
    codes.test = test_archive(archive, 1, 0);
    ExtractOptions options;
    options.target_dir = target;
    options.overwrite = overwrite;
    options.verbosity = 0;
    codes.extract = extract_archive(archive, options);
    // Fetching the text also ends the capture, which must happen before another can start; what
    // was printed to standard output is dropped.
    testing::internal::GetCapturedStdout();
    codes.err = testing::internal::GetCapturedStderr();
    return codes;
}

std::string make_dir(const std::string& dir) {
    fs::create_directories(dir);
    return dir;
}

std::set<std::string> names_in(const std::string& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

uint64_t largest_file_below(const std::string& dir) {
    uint64_t largest = 0;
    // A folder that was never created counts as holding nothing; the iterator below would throw on
    // it.
    if (!fs::exists(dir)) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) largest = std::max<uint64_t>(largest, entry.file_size());
    return largest;
}

}  // namespace zavex::test
