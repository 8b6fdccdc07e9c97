/*
 * Drives the encoder: blocks are cut on the calling thread, transformed through futures and
 * entropy-coded in the order they were cut. The writer's adaptive models carry over from block to
 * block, so only the transforms may overlap. The FILE and buffer versions wrap their ends in
 * callbacks and leave the work to the callback version.
 */
#include "member_encoder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <future>
#include <stdexcept>
#include <string>

#include "block_cutter.h"
#include "block_transform.h"
#include "stream_writer.h"
#include "thread_signals.h"

namespace zavex {

namespace {

void writeBlock(StreamWriter& writer, const TransformedBlock& block) {
    writer.putInt32(block.originValue);
    for (const uint16_t symbol : block.symbols) writer.putMTFVal(symbol);
}

std::future<TransformedBlock> startTransform(RunCodedBlock block, bool onWorker) {
    // Without workers the transform runs when its result is asked for.
    const auto policy = onWorker ? std::launch::async : std::launch::deferred;
    // Declared before std::async so that it is in force while a thread may be created; it ends
    // when the function returns.
    const InterruptsBlockedForNewThreads blocked;
    return std::async(policy, transformBlock, std::move(block));
}

[[noreturn]] void throwIoError(const char* what) {
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

EncodeResult compressStream(const ReadFn& read, const WriteFn& write, const EncoderSettings& settings) {
    validateSettings(settings);
    LookaheadReader reader(read);
    BlockCutter cutter(reader, settings.runThreshold, blockLimit(settings));
    StreamWriter writer(write, uint8_t(settings.runThreshold), uint8_t(settings.blockSize100k));

    // With 4 threads the fourth push makes the loop wait for the oldest block, so at most four are
    // pending; with 1, get() runs the deferred transform on this thread.
    const size_t inFlight = std::max(1u, settings.threads);
    // If a write throws, destroying these futures waits for the workers still running.
    std::deque<std::future<TransformedBlock>> pending;
    RunCodedBlock block;
    while (cutter.next(block)) {
        pending.push_back(startTransform(std::move(block), inFlight > 1));
        block = RunCodedBlock{};
        if (pending.size() >= inFlight) {
            writeBlock(writer, pending.front().get());
            pending.pop_front();
        }
    }
    for (; !pending.empty(); pending.pop_front()) writeBlock(writer, pending.front().get());
    writer.finish();
    return {reader.crc32(), reader.bytesRead(), writer.bytesWritten()};
}

EncodeResult compressStream(FILE* input, FILE* output, const EncoderSettings& settings) {
    const ReadFn read = [input](uint8_t* buf, size_t len) {
        const size_t got = std::fread(buf, 1, len, input);
        // fread returns 0 on an error as well as at the end; without this test a failed read would
        // pass for a shorter input.
        if (got == 0 && std::ferror(input)) throwIoError("cannot read the input");
        return got;
    };
    const WriteFn write = [output](const uint8_t* data, size_t len) {
        if (std::fwrite(data, 1, len, output) != len) throwIoError("cannot write the output");
    };
    const EncodeResult result = compressStream(read, write, settings);
    // Bytes may still sit in the stdio buffer, so a full disk may show only here.
    if (std::fflush(output) != 0) throwIoError("cannot write the output");
    return result;
}

std::vector<uint8_t> compressBuffer(const std::vector<uint8_t>& input, const EncoderSettings& settings,
                                    EncodeResult* result) {
    size_t offset = 0;
    const ReadFn read = [&](uint8_t* buf, size_t len) {
        const size_t n = std::min(len, input.size() - offset);
        if (n > 0) std::memcpy(buf, input.data() + offset, n);
        offset += n;
        return n;
    };
    std::vector<uint8_t> out;
    const WriteFn write = [&out](const uint8_t* data, size_t len) { out.insert(out.end(), data, data + len); };
    const EncodeResult r = compressStream(read, write, settings);
    // Left untouched when compression throws.
    if (result) *result = r;
    return out;
}

}  // namespace zavex
