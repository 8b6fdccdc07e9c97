// The decoder's whole state as one plain record, so that several members
// can be decoded at once, each with a record of its own.
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "adaptive_model.h"
#include "byte_io.h"

namespace zavex {

constexpr int RUN_TWO = 257;
constexpr int RUN_ONE = 258;
constexpr int END_OF_BLOCK = 259;
constexpr uint8_t kEndMarker = 0x2A;
constexpr int kMaxBlockSize100k = 20;
constexpr int kMaxRunThreshold = 9;

// Exit codes of the decoder's failures; a refused output has the code of
// every failed write.
enum DecodeFailure : int {
    kOutputRefused = 74,
    kStreamEOF = 100,
    kBlockOverrun = 250,
    kUnblockError = 300,
    kOutOfMemory = 500,
};

// The one error the decoder throws; the process-level entry point turns it
// into the failure message and exit code.
struct DecodeError {
    DecodeFailure failure;
    int32_t blockSize100k = 0;  // the size asked for, with kOutOfMemory
    int error = 0;              // errno of the write, with kOutputRefused
};

// Input bit stream: bits are delivered most significant first. `window`
// holds `bitCount` not yet delivered bits in its low end.
struct BitStream {
    ByteSource* handle = nullptr;
    uint64_t window = 0;
    int bitCount = 0;
    uint64_t bytesPulled = 0;  // bytes taken from the source so far
    char mode = 'r';
};

// Frees what std::malloc or std::aligned_alloc gave.
struct FreeDeleter {
    void operator()(void* p) const;
};

struct DecoderState {
    // Bit input and CRC
    BitStream bitStream;
    uint32_t globalCrc32 = 0;
    // Arithmetic decoder
    uint32_t bigL = 0, bigR = 0, bigD = 0;
    Model models[8];
    // Block reconstruction
    int32_t blockSize100k = 0;
    // Left uninitialised: only the pages a block reaches are touched.
    std::unique_ptr<uint8_t[]> block;
    std::unique_ptr<uint8_t[]> ll;
    std::unique_ptr<uint32_t[], FreeDeleter> links;  // predecessor row << 8 | last-column byte
    bool linksOnHugePages = false;
    int32_t origPtr = 0;
    int32_t last = -1;
    int32_t rle_run_threshold = 0;
    // Output staging: bytes are handed to the sink a chunk at a time.
    ByteSink* output = nullptr;
    std::vector<uint8_t> outBuf;
};

}  // namespace zavex
