// Raw member streams for profiling and benchmarks, without an archive:
//
//   stream_tool compress [-b N] [-r N] [-T N] < input > stream
//   stream_tool decompress < stream > output
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "member_encoder.h"
#include "stream_edge.h"

using namespace zavex;

namespace {

int compress(int argc, char** argv) {
    EncoderSettings settings;
    for (int i = 2; i + 1 < argc; i += 2) {
        const int v = std::atoi(argv[i + 1]);
        if (std::strcmp(argv[i], "-b") == 0) settings.blockSize100k = v;
        else if (std::strcmp(argv[i], "-r") == 0) settings.runThreshold = v;
        else if (std::strcmp(argv[i], "-T") == 0) settings.threads = unsigned(v);
        else return 2;
    }
    compressStream(stdin, stdout, settings);
    return 0;
}

int decompress() {
    uint32_t crc = 0;
    return uncompressStream(stdin, stdout, &crc);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        if (argc >= 2 && std::strcmp(argv[1], "compress") == 0) return compress(argc, argv);
        if (argc == 2 && std::strcmp(argv[1], "decompress") == 0) return decompress();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "stream_tool: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: stream_tool compress [-b N] [-r N] [-T N] | decompress\n");
    return 2;
}
