// Where a member's decoding time goes, and how far the two-thread decoder is
// from what two processors can do for this format:
//
//   stage_bench [--runs N] [--per-core] FILE...
//
// Each FILE is compressed as one member at the default settings and then
// decoded in process, best of N runs (default 7) of each:
//   arithmetic  the arithmetic code alone, its values into an array
//   symbols     the symbol stage: arithmetic, move-to-front and zero runs
//   one         the whole single-threaded decoder
//   two         the two-thread decoder
//   handed over, expanded here
//               the two-thread decoder held to one way of sharing the
//               move-to-front step (the arithmetic thread always hands the
//               values over, or always moves them to front itself)
//   limit       max(arithmetic, one / 2): no split of today's work between
//               two processors can beat it
//
// Where the processors are not equally fast (a virtual machine's can differ
// by a third or more, and not the same way from one minute to the next),
// that limit is out of reach. With --per-core a second table measures
// `arithmetic` and `one` on each processor alone and gives the limit for
// processors of those speeds: max(the fastest arithmetic, the time the
// processors take together at their own rates, 1 / sum(1 / one)).
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "arith_decoder.h"
#include "block_decoder.h"
#include "decoder.h"
#include "member_encoder.h"

using namespace zavex;

namespace {

template <typename F>
double bestTime(F&& run, int runs) {
    double best = 1e30;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void discard(void*, const uint8_t*, size_t) {}

// Decodes the member's header and then each block with `block` until the
// last one; `block` returns whether it was the last.
template <typename Block>
void eachBlock(const std::vector<uint8_t>& stream, Block block) {
    DecoderState s;
    ByteSource src = memorySource(stream.data(), stream.size());
    ByteSink sink{discard, nullptr};
    if (startMember(s, src, sink) != DecodeOutcome::Decoded) return;
    while (!block(s)) {
    }
}

double arithmeticOnly(const std::vector<uint8_t>& stream, int runs) {
    std::vector<uint16_t> values(size_t(blockBytes(kMaxBlockSize100k)) + 1);
    return bestTime(
        [&] {
            eachBlock(stream, [&](DecoderState& s) {
                const int32_t origin = getInt32(s);
                size_t n = 0;
                int32_t v = 0;
                do {
                    v = getMTFVal(s);
                    values[n] = uint16_t(v);
                    n = n + 1 < values.size() ? n + 1 : 0;
                } while (v != END_OF_BLOCK);
                return origin < 0;
            });
        },
        runs);
}

double symbolStage(const std::vector<uint8_t>& stream, int runs) {
    return bestTime([&] { eachBlock(stream, [](DecoderState& s) { return decodeBlockSymbols(s) != 0; }); }, runs);
}

double wholeDecode(const std::vector<uint8_t>& stream, MemberDecoder decode, int runs,
                   PipelineSplit split = PipelineSplit::Adaptive) {
    DecoderState s;
    s.pipelineSplit = split;
    return bestTime(
        [&] {
            ByteSource src = memorySource(stream.data(), stream.size());
            ByteSink sink{discard, nullptr};
            uint32_t crc = 0;
            decode(s, src, sink, &crc);
        },
        runs);
}

// Runs `measure` on each processor that the process may use, pinned to it;
// returns the times in processor order.
template <typename Measure>
std::vector<double> onEachProcessor(Measure measure) {
    cpu_set_t all;
    std::vector<double> times;
    if (sched_getaffinity(0, sizeof all, &all) != 0) return times;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (!CPU_ISSET(cpu, &all)) continue;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) continue;
        times.push_back(measure());
    }
    sched_setaffinity(0, sizeof all, &all);
    return times;
}

std::string joined(const std::vector<double>& times) {
    std::string text;
    char number[32];
    for (const double t : times) {
        std::snprintf(number, sizeof number, "%s%.3f", text.empty() ? "" : " / ", t);
        text += number;
    }
    return text;
}

void perCoreRow(const char* name, const std::vector<uint8_t>& stream, int runs) {
    const std::vector<double> arithmetic = onEachProcessor([&] { return arithmeticOnly(stream, runs); });
    const std::vector<double> one = onEachProcessor([&] { return wholeDecode(stream, decodeMember, runs); });
    const double two = wholeDecode(stream, decodeMemberPipelined, runs);
    if (arithmetic.empty() || one.empty()) return;
    double rate = 0;
    for (const double t : one) rate += 1 / t;
    const double limit = std::max(*std::min_element(arithmetic.begin(), arithmetic.end()), 1 / rate);
    std::printf("| %s | %s | %s | %.3f | %.3f | %.2f |\n", name, joined(arithmetic).c_str(), joined(one).c_str(), two,
                limit, two / limit);
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 7;
    bool perCore = false;
    std::vector<std::pair<std::string, std::vector<uint8_t>>> streams;
    std::printf("| Input | MB | arithmetic only s | symbol stage s | one processor s | two threads s | two-processor limit s | two / limit | handed over s | expanded here s |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
            continue;
        }
        if (std::strcmp(argv[i], "--per-core") == 0) {
            perCore = true;
            continue;
        }
        std::ifstream in(argv[i], std::ios::binary);
        const std::vector<uint8_t> input{std::istreambuf_iterator<char>(in), {}};
        EncoderSettings settings;
        settings.threads = 2;
        const std::vector<uint8_t> stream = compressBuffer(input, settings);
        const double arithmetic = arithmeticOnly(stream, runs);
        const double symbols = symbolStage(stream, runs);
        const double one = wholeDecode(stream, decodeMember, runs);
        const double two = wholeDecode(stream, decodeMemberPipelined, runs);
        const double limit = std::max(arithmetic, one / 2);
        const double handedOver = wholeDecode(stream, decodeMemberPipelined, runs, PipelineSplit::HandOver);
        const double expandedHere = wholeDecode(stream, decodeMemberPipelined, runs, PipelineSplit::ExpandHere);
        const char* name = std::strrchr(argv[i], '/');
        std::printf("| %s | %.1f | %.3f | %.3f | %.3f | %.3f | %.3f | %.2f | %.3f | %.3f |\n", name ? name + 1 : argv[i],
                    double(input.size()) / 1e6, arithmetic, symbols, one, two, limit, two / limit, handedOver,
                    expandedHere);
        if (perCore) streams.emplace_back(name ? name + 1 : argv[i], stream);
    }
    if (streams.empty()) return 0;
    std::printf("\n| Input | arithmetic only s, each processor | one processor s, each processor | two threads s | limit for these processors s | two / limit |\n");
    std::printf("|---|---:|---:|---:|---:|---:|\n");
    for (const auto& [name, stream] : streams) perCoreRow(name.c_str(), stream, runs);
    return 0;
}
