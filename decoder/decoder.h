// The member decoder: one compressed member stream in, its bytes and CRC-32
// out. This is the decoder library's only public header; everything else in
// this folder is its inside.
//
// All state lives in a DecoderState record that the caller owns: several
// members can be decoded at once, each with a record of its own, and the
// block arrays of a record are kept from one member to the next while the
// block size stays the same. Nothing here prints or ends the process: every
// failure is thrown as DecodeError.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "adaptive_model.h"
#include "codec_definitions.h"

namespace zavex {

// ---- Input and output ----------------------------------------------------

// A pull source of bytes. `next`/`end` is the current window; `refill`
// (optional) replaces it with the following bytes and returns false at the
// end of input (or on a read error).
struct ByteSource {
    const uint8_t* next = nullptr;
    const uint8_t* end = nullptr;
    bool (*refill)(ByteSource& self) = nullptr;
    void* context = nullptr;
};

// A source over a memory buffer, with no refill.
ByteSource memorySource(const uint8_t* data, size_t len);

// A push sink: `write` takes each finished chunk of output, in order. It may
// throw to stop decoding (for example when a size limit is passed); the
// exception passes through the decode call to its caller.
struct ByteSink {
    void (*write)(void* context, const uint8_t* data, size_t len) = nullptr;
    void* context = nullptr;
};

// ---- Failures --------------------------------------------------------------

// The decoder's failures; each value is the exit code that the archive
// program ends with.
enum DecodeFailure : int {
    kOutputRefused = 74,  // the output refused bytes (the code of every failed write)
    kStreamEOF = 100,     // the input ended while bits were still needed
    kBlockOverrun = 250,  // a block grew beyond its block size
    kUnblockError = 300,  // a block could not be unsorted, or the end marker is missing
    kOutOfMemory = 500,   // the block arrays could not be allocated
};

// The exit code of a run that ended because its output refused bytes.
constexpr int kExitWriteFailed = kOutputRefused;

// The one error the decoder throws.
struct DecodeError {
    DecodeFailure failure;
    int32_t blockSize100k = 0;  // the size asked for, with kOutOfMemory
    int error = 0;              // errno of the write, with kOutputRefused
};

// The failure's message as the archive program prints it on standard error;
// `errnum` is the errno of the read that failed, reported after an
// unexpected end of the stream.
std::string decodeFailureMessage(const DecodeError& error, int errnum);

// ---- The state record ----------------------------------------------------

// Input bit stream: bits are delivered most significant first. `window`
// holds `bitCount` not yet delivered bits in its low end.
struct BitStream {
    ByteSource* handle = nullptr;
    uint64_t window = 0;
    int bitCount = 0;
    uint64_t bytesPulled = 0;  // bytes taken from the source so far
    char mode = 'r';           // set when the stream is opened, read by nothing
};

// Frees what std::malloc or std::aligned_alloc gave.
struct FreeDeleter {
    void operator()(void* p) const;
};

// How the two-thread decoder shares a block's move-to-front step: as it
// judges best from how busy its threads are, or always one way (for tests
// and measurements): values handed over to the second thread; moved to
// front by the arithmetic decoder whenever the block's last column is free;
// or, there, the first chunk's worth of each block moved to front by the
// arithmetic decoder and the rest handed over.
enum class PipelineSplit { Adaptive, HandOver, ExpandHere, SwitchMidBlock };

// The two-thread decoder's own arrays, kept with the record from one member
// to the next like the block arrays.
struct PipelineBuffers;
struct PipelineBuffersDeleter {
    void operator()(PipelineBuffers* p) const;
};

// The one-thread walk's chunk arrays, kept likewise: fresh pages cost more
// than the walk of a small block.
class SharedWalk;
struct SharedWalkDeleter {
    void operator()(SharedWalk* p) const;
};

// The run's processors as the two-thread decoder may borrow one for its
// second thread: where other threads share the run's budget, the decoder
// asks, and decodes on one thread when none is idle.
class SpareProcessor {
public:
    virtual bool borrow() = 0;     // whether one was idle, now lent
    virtual void give_back() = 0;  // the one borrowed
protected:
    ~SpareProcessor() = default;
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
    // One region for the block arrays, left uninitialised so that only the
    // pages a block reaches are touched, on 2 MB pages where the system has
    // them: the last column from its start (the walk's scratch afterwards),
    // then the table of links and the block's bytes. decodeMember puts those
    // right behind each block's rows, so that a small block keeps to one
    // page; the two-thread decoder puts them where a full block's go.
    std::unique_ptr<uint8_t[], FreeDeleter> arrays;
    uint8_t* ll = nullptr;      // the start of `arrays`
    uint32_t* links = nullptr;  // predecessor row << 8 | last-column byte
    uint8_t* block = nullptr;
    uint32_t byteCounts[256] = {};  // of the block's last column
    std::unique_ptr<PipelineBuffers, PipelineBuffersDeleter> pipeline;
    std::unique_ptr<SharedWalk, SharedWalkDeleter> walk;
    PipelineSplit pipelineSplit = PipelineSplit::Adaptive;
    int32_t origPtr = 0;
    int32_t last = -1;
    int32_t rle_run_threshold = 0;
    // Output staging: bytes are handed to the sink a chunk at a time.
    ByteSink* output = nullptr;
    std::vector<uint8_t> outBuf;
    // Where the second thread's processor comes from; null: the caller has
    // one for it. (Last, so that the fields the loops use stay where they
    // were.)
    SpareProcessor* spare = nullptr;
};

// Gives back the record's block arrays (the next member sets them up
// again): a record that decoded a large block keeps its pages otherwise.
void releaseBlockArrays(DecoderState& s);

// ---- Decoding a member ---------------------------------------------------

enum class DecodeOutcome {
    Decoded,         // the member was decoded completely; the CRC is set
    HeaderRejected,  // threshold above 9 or block size above 20: nothing written
};

// Decodes one member with the given state record. Bytes go to `output` in
// order; on DecodeOutcome::Decoded `*crc32` is the CRC-32 of all of them.
// Failures throw DecodeError after everything decoded before them has been
// handed to `output`. Safe to call on several threads with separate states.
DecodeOutcome decodeMember(DecoderState& s, ByteSource& input, ByteSink& output, uint32_t* crc32);

// The same on two threads: the calling thread decodes the arithmetic code,
// a second one takes the other steps of each block whenever it is free.
// Output, CRC and failures are those of decodeMember. A member of one block
// (or on a system that gives no thread) is decoded on the calling thread
// alone; otherwise the second thread starts with the first block.
// Resident memory is up to twelve bytes per block byte, six more than
// decodeMember (two more last columns, and a second table of row links,
// touched only where two blocks need tables at once), up to 2 MB of values
// waiting to be moved to front, and about 270 KB for each of two walks; the
// state keeps them for the next member.
DecodeOutcome decodeMemberPipelined(DecoderState& s, ByteSource& input, ByteSink& output, uint32_t* crc32);

using MemberDecoder = DecodeOutcome (*)(DecoderState&, ByteSource&, ByteSink&, uint32_t*);

// Bytes of the input that the last decode with `s` took (header included):
// the stream ends right behind the last byte a bit was taken from.
uint64_t memberBytesConsumed(const DecoderState& s);

}  // namespace zavex
