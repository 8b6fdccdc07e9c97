#include "pipelined_decoder.h"

#include <exception>
#include <memory>
#include <new>

#include "bit_stream.h"
#include "block_reconstruct.h"
#include "link_walk.h"
#include "worker_thread.h"

namespace zavex {
namespace {

// The back half of the decoder on its own thread, one block at a time. It
// reads the front state's last column only until the block's links are
// built, then the front may decode the next block into it.
class BlockWriter {
public:
    // The front only fills its last column here, so the back borrows its
    // block and links and needs just a last column of its own (the walk's
    // scratch): seven bytes per block byte in all.
    BlockWriter(DecoderState& front, ByteSink& output) : front_(front), thread_(*this) {
        back_.rle_run_threshold = front.rle_run_threshold;
        back_.output = &output;
        initialiseCRC(back_);
        back_.ll.reset(new (std::nothrow) uint8_t[size_t(front.blockSize100k) * 100000]);
        if (!back_.ll) throw DecodeError{kOutOfMemory, front.blockSize100k};
        back_.blockSize100k = front.blockSize100k;
        back_.block = std::move(front.block);
        back_.links = std::move(front.links);
        back_.linksOnHugePages = front.linksOnHugePages;
        started_ = thread_.start();
    }
    ~BlockWriter() {
        {
            Lock lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        thread_.join();
        giveBackArrays();
    }
    BlockWriter(const BlockWriter&) = delete;
    BlockWriter& operator=(const BlockWriter&) = delete;

    bool started() const { return started_; }

    // Hands over the block in the front state once the previous one is written.
    void submit(bool isLast) {
        Lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_ || error_; });
        rethrowError();
        back_.last = front_.last;
        back_.origPtr = front_.origPtr;
        isLast_ = isLast;
        busy_ = linksPending_ = true;
        changed_.notify_all();
    }
    // Waits until the front's last column is free again.
    void waitForLastColumn() {
        Lock lock(mutex_);
        changed_.wait(lock, [this] { return !linksPending_ || error_; });
        rethrowError();
    }
    // Waits until every submitted block is written; throws the first failure.
    void drain() {
        Lock lock(mutex_);
        changed_.wait(lock, [this] { return !busy_ || error_; });
        rethrowError();
    }
    uint32_t crc32() const { return getFinalCRC(back_); }

    // The thread's body.
    void operator()() {
        Lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return busy_ || stopping_; });
            if (stopping_) return;
            lock.unlock();
            std::exception_ptr error;
            try {
                writeBlock();
            } catch (...) {
                error = std::current_exception();
            }
            lock.relock();
            error_ = error;
            busy_ = linksPending_ = false;
            changed_.notify_all();
        }
    }

private:
    void giveBackArrays() {
        front_.block = std::move(back_.block);
        front_.links = std::move(back_.links);
        front_.linksOnHugePages = back_.linksOnHugePages;
    }
    void rethrowError() {
        if (error_) std::rethrow_exception(error_);
    }
    void writeBlock() {
        linkBlock(front_, back_);
        {
            Lock lock(mutex_);
            linksPending_ = false;
        }
        changed_.notify_all();
        // The front's last column is in use again: the walk's scratch is the
        // back state's own, one more byte per block byte.
        writeLinkedBlock(back_, isLast_);
    }

    DecoderState& front_;
    DecoderState back_;
    Mutex mutex_;
    Condition changed_;
    bool busy_ = false, linksPending_ = false, isLast_ = false, stopping_ = false, started_ = false;
    std::exception_ptr error_;
    WorkerThread<BlockWriter> thread_;
};

void decodeBlocks(DecoderState& s, BlockWriter& writer) {
    int32_t isLast = 0;
    do {
        writer.waitForLastColumn();
        isLast = decodeBlockSymbols(s);
        writer.submit(isLast != 0);
    } while (!isLast);
}

// The rest of the member on this thread alone, from a decoded block on.
void decodeRestHere(DecoderState& s, int32_t isLast) {
    reconstructBlock(s, isLast);
    while (!isLast) {
        isLast = decodeBlockSymbols(s);
        reconstructBlock(s, isLast);
    }
}

}  // namespace

DecodeOutcome decodeMemberPipelined(DecoderState& s, ByteSource& input, ByteSink& output, uint32_t* crc32) {
    if (startMember(s, input, output) == DecodeOutcome::HeaderRejected) return DecodeOutcome::HeaderRejected;
    const int32_t firstIsLast = decodeBlockSymbols(s);
    // A member of one block has nothing to overlap: no second thread; nor
    // when the system gives none.
    BlockWriter* writer = nullptr;
    std::unique_ptr<BlockWriter> owned;
    if (!firstIsLast) {
        owned = std::make_unique<BlockWriter>(s, output);
        if (owned->started()) writer = owned.get();
    }
    if (!writer) {
        owned.reset();
        decodeRestHere(s, firstIsLast);
        finishMember(s);
        *crc32 = getFinalCRC(s);
        return DecodeOutcome::Decoded;
    }
    writer->submit(false);
    try {
        decodeBlocks(s, *writer);
    } catch (...) {
        // The blocks before the failure are written first, and a failure
        // among them comes earlier in the stream than this one.
        writer->drain();
        throw;
    }
    writer->drain();
    finishMember(s);
    *crc32 = writer->crc32();
    return DecodeOutcome::Decoded;
}

}  // namespace zavex
