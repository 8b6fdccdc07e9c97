// The search for a moved signature block on crafted files: the library's
// search alone, and zavex verify on an unsigned archive behind the crafted
// bytes (where a program part of any size may lie).
//   signature_search [ZAVEX] [MEGABYTES]
// Prints one line per file: its kind, size, seconds and megabytes a second.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "signature_block.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A start mark and a length every `period` bytes, framed so that each
// candidate's second length and end mark fall on later copies: every one
// passes the marks and lengths, and its CRC fails.
std::string crafted(size_t size, size_t period) {
    const uint32_t length = uint32_t(zavex::kLargestSignatureText - (zavex::kLargestSignatureText + 16) % period);
    std::string unit = "ZAVEXSIG";
    for (int shift = 24; shift >= 0; shift -= 8) unit += char(uint8_t(length >> shift));
    std::string out;
    out.reserve(size + period);
    if (period > unit.size() + 4) {
        unit += std::string(period - unit.size() - 4, 'u');
        for (int shift = 24; shift >= 0; shift -= 8) unit += char(uint8_t(length >> shift));
        unit = unit.substr(period - 4) + unit.substr(0, period - 4);  // the length in front of the mark
    }
    while (out.size() < size) out += unit;
    return out;
}

std::string random_bytes(size_t size) {
    std::mt19937_64 rng(7);
    std::string out(size, '\0');
    for (char& c : out) c = char(rng());
    return out;
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void report(const char* what, size_t size, double seconds) {
    std::printf("%-44s %6.1f MB %8.3f s %9.0f MB/s\n", what, double(size) / 1e6, seconds,
                double(size) / 1e6 / seconds);
}

void search(const char* what, const std::string& path, size_t size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const Clock::time_point start = Clock::now();
    const bool found = zavex::find_stray_signature_block(fd, size).has_value();
    report(what, size, seconds_since(start));
    close(fd);
    if (found) std::printf("  (a block was found)\n");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string zavex = argc > 1 ? argv[1] : "";
    const size_t size = size_t(argc > 2 ? std::atol(argv[2]) : 50) << 20;
    char dir_template[] = "/tmp/zavex-sigsearch-XXXXXX";
    const std::string dir = mkdtemp(dir_template);
    const struct {
        const char* what;
        std::string bytes;
    } files[] = {
        {"random bytes", random_bytes(size)},
        {"a candidate every 12 bytes", crafted(size, 12)},
        {"a candidate every 40 bytes", crafted(size, 40)},
    };
    std::printf("find_stray_signature_block:\n");
    for (const auto& f : files) {
        write_file(dir + "/f", f.bytes);
        search(f.what, dir + "/f", f.bytes.size());
    }
    if (!zavex.empty()) {
        // An unsigned archive behind the crafted bytes: members are found
        // from the end, so it is still an archive.
        const std::string q = "'" + dir + "'";
        const std::string setup = "cd " + q + " && echo hi > a.txt && '" + zavex + "' create -q tiny.sfx a.txt && '" +
                                  zavex + "' keygen -q -W -p k.pub -s k.key >/dev/null 2>&1";
        if (std::system(setup.c_str()) != 0) return std::fprintf(stderr, "cannot make the archive\n"), 1;
        std::printf("zavex verify (not signed):\n");
        const std::string tiny = read_file(dir + "/tiny.sfx");
        for (const auto& f : files) {
            write_file(dir + "/big.sfx", f.bytes + tiny);
            const std::string verify = "'" + zavex + "' verify -p " + q + "/k.pub " + q + "/big.sfx 2>/dev/null";
            const Clock::time_point start = Clock::now();
            const int status = std::system(verify.c_str());
            report(f.what, f.bytes.size() + tiny.size(), seconds_since(start));
            if (status == 0) std::printf("  (verify said good)\n");
        }
    }
    std::system(("rm -rf '" + dir + "'").c_str());
    return 0;
}
