// Codec benchmark over a folder of files (the shared corpus by default).
//
//   codec_bench [FOLDER]            size, bits per byte at the default
//                                   settings, compress and decompress MB/s
//   codec_bench --settings [FOLDER] bits per byte for every run threshold
//                                   and a range of block sizes
//   codec_bench --sweep [FOLDER]    bits per byte, compress and decompress
//                                   MB/s over all files for every block size
//                                   at the default threshold and every
//                                   threshold at the default block size
//   --threads N                     compress with N threads (default 1)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "decoder.h"
#include "codec_definitions.h"
#include "member_encoder.h"

namespace fs = std::filesystem;
using namespace zavex;

namespace {

// A whole file held in memory, so that reading the disk is not part of the timings.
struct Sample {
    std::string name;
    std::vector<uint8_t> bytes;
};

std::vector<Sample> loadFolder(const std::string& folder) {
    std::vector<fs::path> paths;
    // Subfolders are not entered. The iterator's order is unspecified, so the sort is what keeps
    // table rows in the same order from run to run.
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    std::vector<Sample> samples;
    for (const fs::path& p : paths) {
        std::ifstream in(p, std::ios::binary);
        // The stream buffer iterator copies raw bytes without skipping white space, and the empty
        // braces make the end iterator. A file that cannot be opened becomes an empty sample.
        samples.push_back({p.filename().string(), {std::istreambuf_iterator<char>(in), {}}});
    }
    return samples;
}

// 250 bytes from 1000 give 2.0, and 8.0 means no gain. An empty original gives 0 instead of a
// division by zero.
double bitsPerByte(size_t compressed, size_t original) {
    return original == 0 ? 0.0 : 8.0 * double(compressed) / double(original);
}

// Best time of a few runs, in seconds.
template <typename F>
double bestTime(F&& run, int repeats = 3) {
    // Other work on the machine can only slow a run down, so the minimum is the steadiest figure.
    // The start value is larger than any real time; `repeats` must be at least 1 or it is returned
    // as it stands.
    double best = 1e30;
    for (int i = 0; i < repeats; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

// A sink that adds up lengths and drops the data, so decompression timings do not include storing
// the output. `context` must point to a size_t, as it does in decodeCounting.
void countBytes(void* context, const uint8_t*, size_t len) { *static_cast<size_t*>(context) += len; }

size_t decodeCounting(const std::vector<uint8_t>& stream) {
    // The state is new for each call, so its set-up counts towards the time measured.
    DecoderState state;
    size_t produced = 0;
    ByteSource source = memorySource(stream.data(), stream.size());
    ByteSink sink{countBytes, &produced};
    uint32_t crc = 0;
    decodeMember(state, source, sink, &crc);
    return produced;
}

// Megabytes are decimal: 50,000,000 bytes in 0.5 seconds give 100.
double megabytesPerSecond(size_t bytes, double seconds) { return double(bytes) / 1e6 / seconds; }

void speedTable(const std::vector<Sample>& samples, unsigned threads) {
    EncoderSettings settings;
    settings.threads = threads;
    std::printf("Default settings: run threshold %d, block size %d (x100,000 bytes), %u thread(s)\n\n",
                settings.runThreshold, settings.blockSize100k, threads);
    std::printf("| File | Bytes | Bits/byte | Compress MB/s | Decompress MB/s |\n|---|---:|---:|---:|---:|\n");
    size_t totalIn = 0, totalOut = 0;
    double totalCompress = 0, totalDecompress = 0;
    for (const Sample& s : samples) {
        std::vector<uint8_t> stream;
        // Each repeat replaces `stream`, and the last result is kept for the decompression timing
        // and the size column.
        const double compress = bestTime([&] { stream = compressBuffer(s.bytes, settings); });
        size_t produced = 0;
        const double decompress = bestTime([&] { produced = decodeCounting(stream); });
        // A wrong length is reported on standard error and the run goes on, so the table on
        // standard output keeps its form. Lengths are compared, not contents.
        if (produced != s.bytes.size()) std::fprintf(stderr, "%s: decoded %zu bytes\n", s.name.c_str(), produced);
        std::printf("| %s | %zu | %.3f | %.1f | %.1f |\n", s.name.c_str(), s.bytes.size(),
                    bitsPerByte(stream.size(), s.bytes.size()), megabytesPerSecond(s.bytes.size(), compress),
                    megabytesPerSecond(s.bytes.size(), decompress));
        totalIn += s.bytes.size();
        totalOut += stream.size();
        totalCompress += compress;
        totalDecompress += decompress;
    }
    // The last row divides summed bytes by summed best times and is not the mean of the rows: 10
    // MB in 1 second and 10 MB in 4 seconds give 4 MB/s, where the mean would be 6.25.
    std::printf("| all | %zu | %.3f | %.1f | %.1f |\n", totalIn, bitsPerByte(totalOut, totalIn),
                megabytesPerSecond(totalIn, totalCompress), megabytesPerSecond(totalIn, totalDecompress));
}

void settingsTable(const std::vector<Sample>& samples) {
    // The list must contain kDefaultBlockSize100k, because the per-file table below is filled
    // during that column's pass and would otherwise show zeros.
    const int blockSizes[] = {1, 2, 5, 9, 20};
    std::printf("Bits per byte over all files together (total compressed / total original)\n\n| Threshold |");
    for (const int b : blockSizes) std::printf(" b%d |", b);
    std::printf("\n|---:|");
    for (size_t i = 0; i < std::size(blockSizes); ++i) std::printf("---:|");
    std::printf("\n");
    // Ten columns for thresholds 0 to 9, indexed by the threshold itself. The size and the loops
    // up to 9 must change together.
    std::vector<std::vector<size_t>> perFile(samples.size(), std::vector<size_t>(10));
    for (int t = 0; t <= 9; ++t) {
        std::printf("| %d |", t);
        for (const int b : blockSizes) {
            EncoderSettings settings;
            settings.runThreshold = t;
            settings.blockSize100k = b;
            // Fixed here, as this mode takes no thread count and prints sizes, not speeds.
            settings.threads = 2;
            size_t in = 0, out = 0;
            for (size_t f = 0; f < samples.size(); ++f) {
                const size_t size = compressBuffer(samples[f].bytes, settings).size();
                // Keeps the size already computed for the first table, so the second one needs no
                // further compression.
                if (b == kDefaultBlockSize100k) perFile[f][size_t(t)] = size;
                in += samples[f].bytes.size();
                out += size;
            }
            std::printf(" %.4f |", bitsPerByte(out, in));
        }
        std::printf("\n");
        // Shows each row as soon as it is done, even when the output goes to a pipe or file, since
        // a row compresses all samples once per block size.
        std::fflush(stdout);
    }
    std::printf("\nBits per byte per file at block size %d\n\n| File |", kDefaultBlockSize100k);
    for (int t = 0; t <= 9; ++t) std::printf(" t%d |", t);
    std::printf("\n|---|");
    for (int t = 0; t <= 9; ++t) std::printf("---:|");
    std::printf("\n");
    for (size_t f = 0; f < samples.size(); ++f) {
        std::printf("| %s |", samples[f].name.c_str());
        for (int t = 0; t <= 9; ++t) std::printf(" %.3f |", bitsPerByte(perFile[f][size_t(t)], samples[f].bytes.size()));
        std::printf("\n");
    }
}

struct SweepResult {
    double bitsPerByte, compressMBs, decompressMBs;
};

// Measures one pair of settings over all samples together. Times and sizes are summed before
// dividing, as in speedTable's last row.
SweepResult sweepOne(const std::vector<Sample>& samples, int threshold, int blockSize, unsigned threads) {
    EncoderSettings settings;
    settings.runThreshold = threshold;
    settings.blockSize100k = blockSize;
    settings.threads = threads;
    size_t in = 0, out = 0;
    double compress = 0, decompress = 0;
    for (const Sample& s : samples) {
        std::vector<uint8_t> stream;
        // One run per file instead of the best of three: the sweep covers many settings, so it
        // trades steadier timings for a shorter total.
        compress += bestTime([&] { stream = compressBuffer(s.bytes, settings); }, 1);
        decompress += bestTime([&] { decodeCounting(stream); }, 1);
        in += s.bytes.size();
        out += stream.size();
    }
    return {bitsPerByte(out, in), megabytesPerSecond(in, compress), megabytesPerSecond(in, decompress)};
}

void sweepRow(const std::vector<Sample>& samples, int threshold, int blockSize, unsigned threads) {
    const SweepResult r = sweepOne(samples, threshold, blockSize, threads);
    std::printf("| %d | %d | %.4f | %.1f | %.1f |\n", threshold, blockSize, r.bitsPerByte, r.compressMBs,
                r.decompressMBs);
    std::fflush(stdout);
}

void sweepTable(const std::vector<Sample>& samples, unsigned threads) {
    std::printf("| Threshold | Block size | Bits/byte | Compress MB/s | Decompress MB/s |\n|---:|---:|---:|---:|---:|\n");
    // Varies one setting while the other stays at its default, instead of trying all pairs. The
    // default pair is measured in the first loop, so the second skips it to avoid a duplicate row.
    for (int b = 1; b <= kMaxBlockSize100k; ++b) sweepRow(samples, kDefaultRunThreshold, b, threads);
    for (int t = 0; t <= kMaxRunThreshold; ++t)
        if (t != kDefaultRunThreshold) sweepRow(samples, t, kDefaultBlockSize100k, threads);
}

}  // namespace

int main(int argc, char** argv) {
    bool settingsMode = false, sweepMode = false;
    unsigned threads = 1;
    std::string folder = ZAVEX_CORPUS_DIR;
    // An argument that matches no option is taken as the folder, and the last one wins. That
    // includes --threads without a number after it, which then normally ends at the folder check
    // below.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--settings") == 0)
            settingsMode = true;
        else if (std::strcmp(argv[i], "--sweep") == 0)
            sweepMode = true;
        else if (std::strcmp(argv[i], "--threads") == 0 && i + 1 < argc)
            threads = unsigned(std::atoi(argv[++i]));
        else
            folder = argv[i];
    }
    // Checked first because directory_iterator throws on a missing folder.
    if (!fs::is_directory(folder)) {
        std::fprintf(stderr, "codec_bench: no folder %s\n", folder.c_str());
        return 1;
    }
    const std::vector<Sample> samples = loadFolder(folder);
    // With both mode options given, --sweep wins.
    if (sweepMode)
        sweepTable(samples, threads);
    else if (settingsMode)
        settingsTable(samples);
    else
        speedTable(samples, threads);
    return 0;
}
