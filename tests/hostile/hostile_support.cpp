#include "hostile_support.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>

#include "read_archive.h"

namespace fs = std::filesystem;

namespace zavex::test {

SfxFile::SfxFile(const std::string& home) : path_(home + "/archive.sfx"), run_dir_(home + "/run") {
    const std::string program = read_file(built_program("zavex-sfx"));
    program_size_ = program.size();
    write_file(path_, program, 0755);
    fs::create_directory(run_dir_);
}

void SfxFile::set_trailer(const std::string& trailer) {
    fs::resize_file(path_, program_size_);
    std::ofstream out(path_, std::ios::binary | std::ios::app);
    out << trailer;
}

ProcessResult SfxFile::run(const std::vector<std::string>& args, const std::string& stdin_data) const {
    return run_sfx(path_, args, run_dir_, stdin_data);
}

namespace {

// `text` as a regular expression that matches it literally.
std::string literal(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (std::string(".[]()*+?{}|^$\\").find(c) != std::string::npos) out += '\\';
        out += c;
    }
    return out;
}

// The message a failed run ends with, by exit code as the parent sees it.
const std::map<int, std::string>& endings() {
    static const std::map<int, std::string> map = {
        {100, literal("\nCompressed file ends unexpectedly;\n\tperhaps it is corrupted?  *Possible* reason follows.\n") +
                  "Mobek: .*\n"},
        {110, literal("Improper or Corrupted Central Directory\n")},
        {125, literal("Corrupt Archive. Invalid CRC\n")},
        {210, "Improper or Corrupted (Path Directory \\(1\\)|File Directory: [0-9]+)\n"},
        {212, literal("Improper or Corrupted Path Directory (2)\n")},
        {214, literal("Improper or Corrupted Path Directory (3)\n")},
        {216, literal("Improper or Corrupted Path Directory (4)\n")},
        {250, literal("\nblock overrun during decompression,\n\twhich probably means the compressed file\n\tis corrupted.\n")},
        {300 & 0xFF, literal("\ncompressed file didn't unblock correctly,\n\twhich probably means it is corrupted.\n")},
        {500 & 0xFF, literal("\nCan't allocate enough memory for decompression.\n\tRequested ") + "[0-9]+" +
                         literal(" bytes for a block size of ") + "[0-9]+" +
                         literal(".\n\tFind a machine with more memory, perhaps?\n")},
    };
    return map;
}

}  // namespace

testing::AssertionResult ended_as_specified(const ProcessResult& r) {
    if (r.err.find("Sanitizer") != std::string::npos || r.err.find("runtime error:") != std::string::npos)
        return testing::AssertionFailure() << "sanitizer report:\n" << r.err;
    if (r.exit_code == 0) return testing::AssertionSuccess();
    const auto it = endings().find(r.exit_code);
    if (it == endings().end()) return testing::AssertionFailure() << "exit code " << r.exit_code << ":\n" << r.err;
    if (!std::regex_search(r.err, std::regex("(^|\n)" + it->second + "$")))
        return testing::AssertionFailure() << "exit code " << r.exit_code << " without its message:\n" << r.err;
    return testing::AssertionSuccess();
}

ZavexCodes run_zavex(const std::string& archive, const std::string& target, bool overwrite) {
    ZavexCodes codes;
    const fs::path cwd = fs::current_path();
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    codes.list = list_archive(archive);
    codes.test = test_archive(archive, 1, 0);
    ExtractOptions options;
    options.target_dir = target;
    options.overwrite = overwrite;
    options.verbosity = 0;
    codes.extract = extract_archive(archive, options);
    fs::current_path(cwd);  // extract enters the target folder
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
    if (!fs::exists(dir)) return 0;
    for (const auto& entry : fs::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) largest = std::max<uint64_t>(largest, entry.file_size());
    return largest;
}

}  // namespace zavex::test
