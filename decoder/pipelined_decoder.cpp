#include "decoder.h"

#include <cassert>
#include <chrono>
#include <cstring>
#include <exception>
#include <memory>
#include <new>

#include "arith_decoder.h"
#include "bit_stream.h"
#include "block_decoder.h"
#include "block_reconstruct.h"
#include "link_walk.h"
#include "mtf_expander.h"
#include "shared_links.h"
#include "worker_thread.h"

namespace zavex {
namespace {

// A chunk fills 8 KB, and the ring one 2 MB page.
constexpr size_t kChunkValues = 4088;
// Room for the values of the time the other thread spends on a block's walk,
// so that the arithmetic decoder need not stop to move values to front.
constexpr uint64_t kRingChunks = 256;
constexpr uint64_t kWakeAfterChunks = 8;
// Last columns: a third lets the arithmetic decoder move a block's values to
// front itself while the other thread still walks the two before it.
constexpr uint32_t kColumns = 3;
// Blocks of this many rows or more have their links built open to a helper.
constexpr int32_t kShareLinksFrom = 1 << 17;

using Clock = std::chrono::steady_clock;
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Move-to-front values of one stretch of a block, as the arithmetic decoder
// gave them. A chunk never holds values of two blocks.
struct alignas(128) ValueChunk {
    uint32_t block;  // index of the block within the member
    uint32_t count;
    int32_t tmpOrigPtr;  // with startsBlock or resumesBlock: the block's origin value as coded
    bool startsBlock;
    // The block's first values were moved to front by the arithmetic
    // decoder, whose expander is left in resumeFrom_.
    bool resumesBlock;
    uint16_t values[kChunkValues];
};
static_assert(sizeof(ValueChunk) == 8192);

}  // namespace

// Kept with the decoder record between members: a process pays for these
// pages once, not once a member.
struct PipelineBuffers {
    std::unique_ptr<uint8_t[], FreeDeleter> columns[2];  // last columns beside the record's
    std::unique_ptr<uint32_t[], FreeDeleter> links;  // the second table of row links
    bool linksOnHugePages = false;
    std::unique_ptr<ValueChunk[], FreeDeleter> ring;
    // By block index modulo 2: a block is walked while the one before it is
    // written.
    SharedWalk walks[2];

    // Null when the memory is not there.
    static PipelineBuffers* allocate(int32_t blockSize100k) {
        std::unique_ptr<PipelineBuffers> b(new (std::nothrow) PipelineBuffers);
        if (!b) return nullptr;
        const size_t n = size_t(blockBytes(blockSize100k));
        for (auto& column : b->columns) column.reset(static_cast<uint8_t*>(allocatePageAligned(n)));
        b->links.reset(allocateLinks(n));
        b->ring.reset(static_cast<ValueChunk*>(allocatePageAligned(kRingChunks * sizeof(ValueChunk))));
        if (!b->columns[0] || !b->columns[1] || !b->links || !b->ring) return nullptr;
        // A member that has a second block has a full first one: every block
        // but its last fills these arrays.
        if (wantsHugePages(int32_t(n))) {
            for (auto& column : b->columns) askForHugePages(column.get(), n);
            askForHugePages(b->links.get(), n * sizeof(uint32_t));
            b->linksOnHugePages = true;
        }
        askForHugePages(b->ring.get(), kRingChunks * sizeof(ValueChunk));
        return b.release();
    }
};

void PipelineBuffersDeleter::operator()(PipelineBuffers* p) const { delete p; }

namespace {

// A block whose values are all moved to front, waiting to be reconstructed.
struct ExpandedBlock {
    int32_t last = -1;
    int32_t origPtr = 0;
    int32_t isLast = 0;
    uint32_t byteCounts[256];  // of its last column

    void set(const MtfExpander& expander, int32_t tmpOrigPtr) {
        last = expander.last();
        origPtr = originRow(tmpOrigPtr);
        isLast = tmpOrigPtr < 0 ? 1 : 0;
        std::memcpy(byteCounts, expander.counts(), sizeof byteCounts);
    }
};

// Failures are kept in stream order by a key: the block, then the step
// within it (values to the last column, arithmetic decoding, row links,
// walk, and output).
enum Step : uint64_t { kExpandStep = 0, kArithmeticStep = 1, kLinkStep = 2, kWalkStep = 3, kWriteStep = 4 };
constexpr uint64_t stepKey(uint32_t block, Step step) { return uint64_t(block) * 5 + step; }
constexpr uint64_t kNoFailure = UINT64_MAX;

// What the two threads share, behind the one lock.
struct alignas(128) Progress {
    uint64_t published = 0;      // chunks handed over by the arithmetic decoder
    uint64_t expanded = 0;       // chunks moved to front (their ring place is free again)
    uint32_t blocksExpanded = 0;  // blocks whose last column is complete
    // By block modulo kColumns: moved to front by the arithmetic decoder
    // while the values of a block before it were still handed over.
    bool expandedAhead[kColumns] = {};
    uint32_t blocksLinked = 0;    // blocks whose row links are built
    uint32_t blocksWalked = 0;    // blocks whose walk is done, waiting to be written
    uint32_t blocksWritten = 0;
    uint32_t blocks = UINT32_MAX;  // the member's blocks, once its last one is decoded
    bool expanding = false;        // a thread is moving values to front
    bool linking = false;          // a thread is building a block's row links
    bool linksOpen = false;        // those links take a helper
    uint32_t linkHelpers = 0;      // threads helping with them
    bool walking = false;          // a thread is walking a block's row links
    bool walkOpen = false;         // that walk takes a helper
    uint32_t walkHelpers = 0;      // threads helping with it
    bool writing = false;          // a thread is writing a walked block
    bool valuesDecoded = false;    // the arithmetic decoder has no more to do
    double secondIdleSeconds = 0;  // the second thread's waits since the last block began
    bool secondWaiting = false;    // the second thread is waiting now, since:
    Clock::time_point secondWaitStart;
    bool stopping = false;
    uint64_t failureKey = kNoFailure;
    std::exception_ptr failure;
};

// Member decoding on two threads. The calling thread decodes the arithmetic
// code, and hands a block's move-to-front values over in chunks, or moves
// them to front itself while the second thread is behind (planBlock). Every
// other step of a block (moving handed-over values to front with the zero
// runs, building its row links, walking them, and writing its bytes) goes to
// whichever thread is free: the second thread first, the calling thread
// when the other is behind at a block's end, when its chunks pile up, and at
// the end. Once the arithmetic code is all decoded, a thread with nothing
// else to do helps with the walk under way. Each block has one of three last
// columns, one of two walks and whichever of two link tables is free, so
// that one block's values, links and walk are made while the blocks before
// it are walked or written. Steps are claimed under the one lock and done
// outside it, each kind by one thread at a time and in stream order, so the
// output and the first failure are those of decodeMember.
class TwoThreadDecoder {
public:
    // Starts the second thread while `front` still decodes the member's
    // first block: the thread sets up its arrays meanwhile, and then waits
    // for takeFirstBlock or takeFirstBlockFrom.
    TwoThreadDecoder(DecoderState& front, ByteSink& output) : front_(front), thread_(*this) {
        back_.rle_run_threshold = front.rle_run_threshold;
        back_.output = &output;
        initialiseCRC(back_);
        started_ = thread_.start();
    }
    ~TwoThreadDecoder() {
        {
            Lock lock(mutex_);
            shared_.stopping = true;
        }
        changed_.notify_all();
        thread_.join();
        if (borrowed_) front_.pipeline->linksOnHugePages = tables_[1].onHugePages;
        if (front_.spare) front_.spare->give_back();
    }
    TwoThreadDecoder(const TwoThreadDecoder&) = delete;
    TwoThreadDecoder& operator=(const TwoThreadDecoder&) = delete;

    bool started() const { return started_; }

    // Takes over the first block, whose values `front` has decoded into its
    // last column, when another block follows; its block and links arrays
    // are borrowed. False when the second thread found no memory for its
    // arrays: the member is then decoded on one thread, as decodeMember
    // would.
    bool takeFirstBlock() {
        Lock lock(mutex_);
        changed_.wait(lock, [this] { return buffers_ != kBuffersPending; });
        if (buffers_ == kBuffersMissing) return false;
        adoptArrays();
        ExpandedBlock& first = blocks_[0];
        first.last = front_.last;
        first.origPtr = front_.origPtr;
        first.isLast = 0;
        std::memcpy(first.byteCounts, front_.byteCounts, sizeof first.byteCounts);
        shared_.blocksExpanded = 1;
        changed_.notify_all();
        return true;
    }

    // Takes over the rest of the first block's values, once the second
    // thread has its arrays and waits for work: `expander` holds those
    // moved to front so far, and decodeRest hands the others over. False,
    // changing nothing, before then.
    bool takeFirstBlockFrom(const MtfExpander& expander, int32_t tmpOrigPtr) {
        Lock lock(mutex_);
        switch (front_.pipelineSplit) {
            case PipelineSplit::ExpandHere: return false;
            case PipelineSplit::SwitchMidBlock:
                changed_.wait(lock, [this] { return buffers_ != kBuffersPending; });
                break;
            case PipelineSplit::Adaptive:
            case PipelineSplit::HandOver:
                if (!shared_.secondWaiting) return false;
        }
        if (buffers_ != kBuffersReady) return false;
        adoptArrays();
        resumeFrom_[0] = expander;
        firstOrigin_ = tmpOrigPtr;
        firstHandedOver_ = true;
        return true;
    }
    uint32_t crc32() const { return getFinalCRC(back_); }

    // The calling thread's part: the arithmetic code of the rest of the
    // member, then whatever is left; throws the member's first failure.
    void decodeRest() {
        uint32_t block = firstHandedOver_ ? 0 : 1;
        ValueChunk* chunk = nullptr;
        try {
            decodeValues(block, chunk);
        } catch (...) {
            // The values decoded before the failure come first in the stream.
            Lock lock(mutex_);
            if (chunk && chunk->count > 0) ++shared_.published;
            recordFailure(stepKey(block, kArithmeticStep), std::current_exception());
        }
        Lock lock(mutex_);
        shared_.valuesDecoded = true;
        changed_.notify_all();
        while (!finished()) {
            if (runNextStep(lock, kFrontOrder)) continue;
            changed_.wait(lock, [this] { return anyStepReady(kFrontOrder) || finished(); });
        }
        if (shared_.failure) std::rethrow_exception(shared_.failure);
    }

    // The second thread's body.
    void operator()() {
        // The arithmetic decoder reads nothing of the pipeline's arrays
        // before it takes them (adoptArrays).
        if (!front_.pipeline) front_.pipeline.reset(PipelineBuffers::allocate(front_.blockSize100k));
        Lock lock(mutex_);
        buffers_ = front_.pipeline ? kBuffersReady : kBuffersMissing;
        changed_.notify_all();
        for (;;) {
            if (!shared_.stopping && !anyStepReady(kBackOrder)) {
                shared_.secondWaiting = true;
                shared_.secondWaitStart = Clock::now();
                changed_.wait(lock, [this] { return shared_.stopping || anyStepReady(kBackOrder); });
                shared_.secondWaiting = false;
                shared_.secondIdleSeconds += secondsSince(shared_.secondWaitStart);
            }
            if (shared_.stopping) return;
            runNextStep(lock, kBackOrder);
        }
    }

private:
    // Borrows the record's block and links arrays and takes the second
    // thread's; under the lock, once those are there.
    void adoptArrays() {
        PipelineBuffers& buffers = *front_.pipeline;
        ring_ = buffers.ring.get();
        borrowed_ = true;
        back_.blockSize100k = front_.blockSize100k;
        placeFullBlockArrays(front_);
        back_.block = front_.block;
        back_.links = front_.links;
        columns_[0] = front_.ll;
        columns_[1] = buffers.columns[0].get();
        columns_[2] = buffers.columns[1].get();
        // The record's region asked for 2 MB pages when it was allocated.
        tables_[0] = {back_.links, true};
        tables_[1] = {buffers.links.get(), buffers.linksOnHugePages};
    }

    // Decodes blocks from `block` on until the member's last block, or
    // until another step has failed. Block 0 here is the rest of a first
    // block taken over by takeFirstBlockFrom.
    void decodeValues(uint32_t& block, ValueChunk*& chunk) {
        if (block == 0) {
            if (!decodeIntoChunks(0, chunk, firstOrigin_, kResumesBlock)) return;
            catchUp(0);
            ++block;
        }
        double codeSeconds = 0;  // the last block's arithmetic decoding took
        for (;; ++block) {
            const auto start = Clock::now();
            // Its sign tells whether this is the member's last block.
            const int32_t origin = getInt32(front_);
            const BlockPlan plan = planBlock(block, codeSeconds, origin < 0);
            if (plan == kStop) return;
            bool expandedHere = false;
            if (plan == kExpandHere) {
                if (!decodeExpanded(block, origin, chunk, expandedHere)) return;
            } else if (!decodeIntoChunks(block, chunk, origin, kStartsBlock)) {
                return;
            }
            codeSeconds = secondsSince(start);
            // A block expanded here is behind as well, and its last column
            // is still in this processor's cache.
            catchUp(expandedHere ? block + 1 : block);
            if (origin < 0) {
                Lock lock(mutex_);
                shared_.blocks = block + 1;
                return;
            }
        }
    }

    // How the arithmetic decoder takes a block: moving its values to front
    // as they come costs it little, where the other thread would spend a
    // pass on them. So it does that while the other thread is behind, and
    // the block's last column is free (values handed over before are moved
    // to front meanwhile by either thread); otherwise it hands the values
    // over in chunks. Behind means: the second thread hardly waited while
    // the last block's code was decoded; once the values are moved to front
    // here, it stays so until that thread waits for a quarter of a block's
    // time. The member's last block is moved to front here while the
    // second thread still works on blocks before it: nothing follows it to
    // make up for values left to move after its code. Either way, values
    // moved to front here go over to the second thread from the moment it
    // waits for work.
    enum BlockPlan { kStop, kExpandHere, kHandOver };
    BlockPlan planBlock(uint32_t block, double codeSeconds, bool lastBlock) {
        Lock lock(mutex_);
        double idle = shared_.secondIdleSeconds;
        shared_.secondIdleSeconds = 0;
        // A wait still under way counts up to now, and from now on for the
        // next block.
        if (shared_.secondWaiting) {
            const auto now = Clock::now();
            idle += std::chrono::duration<double>(now - shared_.secondWaitStart).count();
            shared_.secondWaitStart = now;
        }
        switch (front_.pipelineSplit) {
            case PipelineSplit::HandOver: behind_ = false; break;
            case PipelineSplit::ExpandHere:
            case PipelineSplit::SwitchMidBlock: behind_ = true; break;
            case PipelineSplit::Adaptive:
                behind_ = idle < codeSeconds / (behind_ ? 4 : 20);
        }
        if (shared_.failure) return kStop;
        const bool columnFree = block < shared_.blocksWritten + kColumns;
        const bool lastBlockBehind = lastBlock && front_.pipelineSplit == PipelineSplit::Adaptive &&
                                     shared_.blocksWritten < block;
        return (behind_ || lastBlockBehind) && columnFree ? kExpandHere : kHandOver;
    }

    // The block's values straight into its last column, until the second
    // thread waits for work: the rest then goes over to it in chunks, and
    // `expandedHere` stays false. A block moved to front here counts as
    // such once the values of every block before it are. False when a step
    // has failed.
    bool decodeExpanded(uint32_t block, int32_t origin, ValueChunk*& chunk, bool& expandedHere) {
        MtfExpander expander;
        expander.startBlock(column(block), blockBytes(front_.blockSize100k));
        for (;;) {
            if (decodeValuesToFront(front_, expander, kChunkValues)) {
                expandedHere = true;
                finishExpanded(block, origin, expander);
                return true;
            }
            if (switchesToHandOver()) {
                resumeFrom_[block % kColumns] = expander;
                return decodeIntoChunks(block, chunk, origin, kResumesBlock);
            }
        }
    }

    void finishExpanded(uint32_t block, int32_t origin, const MtfExpander& expander) {
        ExpandedBlock done;
        done.set(expander, origin);
        checkOrigin(done.origPtr, done.last);
        {
            Lock lock(mutex_);
            expanded(block) = done;
            shared_.expandedAhead[block % kColumns] = true;
            takeExpandedAhead();
        }
        changed_.notify_all();
    }

    bool switchesToHandOver() {
        switch (front_.pipelineSplit) {
            case PipelineSplit::Adaptive: break;
            case PipelineSplit::SwitchMidBlock: return true;
            case PipelineSplit::HandOver:
            case PipelineSplit::ExpandHere: return false;
        }
        Lock lock(mutex_);
        return shared_.secondWaiting;
    }

    // The block's values into chunks, from its start or on from where the
    // arithmetic decoder stopped moving them to front; false when a step
    // has failed.
    enum ChunkStart { kStartsBlock, kResumesBlock };
    bool decodeIntoChunks(uint32_t block, ValueChunk*& chunk, int32_t origin, ChunkStart from) {
        if (!(chunk = freeChunk())) return false;
        startChunk(*chunk, block, from == kStartsBlock);
        chunk->resumesBlock = from == kResumesBlock;
        chunk->tmpOrigPtr = origin;
        // The second thread waits for these values when they resume a block.
        bool wake = from == kResumesBlock;
        for (;;) {
            if (decodeValuesToArray(front_, chunk->values, chunk->count, uint32_t(kChunkValues))) break;
            publish(chunk, wake);
            wake = false;
            if (!(chunk = freeChunk())) return false;
            startChunk(*chunk, block, false);
        }
        publish(chunk, true);
        return true;
    }

    // Counts the blocks moved to front ahead of their turn once their turn
    // has come.
    void takeExpandedAhead() {
        while (shared_.expandedAhead[shared_.blocksExpanded % kColumns]) {
            shared_.expandedAhead[shared_.blocksExpanded % kColumns] = false;
            ++shared_.blocksExpanded;
        }
    }

    static void startChunk(ValueChunk& chunk, uint32_t block, bool startsBlock) {
        chunk.block = block;
        chunk.count = 0;
        chunk.startsBlock = startsBlock;
        chunk.resumesBlock = false;
    }

    // The next chunk to fill, once the ring has room; does other steps
    // while it has none. Null when a step has failed.
    ValueChunk* freeChunk() {
        Lock lock(mutex_);
        for (;;) {
            if (shared_.failure) return nullptr;
            if (shared_.published - shared_.expanded < kRingChunks) return &ring_[shared_.published % kRingChunks];
            if (runNextStep(lock, kFrontOrder)) continue;
            changed_.wait(lock, [this] {
                return shared_.failure || shared_.published - shared_.expanded < kRingChunks ||
                       anyStepReady(kFrontOrder);
            });
        }
    }

    // Wakes the other thread only once several chunks wait, or when told
    // (at a block's end): a wake-up per chunk costs both threads more than
    // the chunk.
    void publish(ValueChunk*& chunk, bool wakeNow) {
        bool wake = wakeNow;
        {
            Lock lock(mutex_);
            ++shared_.published;
            assert(holdsItsOrder());
            wake = wake || shared_.published - shared_.expanded >= kWakeAfterChunks;
        }
        chunk = nullptr;
        if (wake) changed_.notify_all();
    }

    // At the end of a block's code: when the other thread is still moving
    // the values of blocks before `end` to front, or has a walk to do before
    // it could build their links, it is behind, and this thread takes those
    // steps rather than run further ahead (on data that compresses well the
    // steps after the arithmetic decoding take longer than it does).
    void catchUp(uint32_t end) {
        Lock lock(mutex_);
        for (;;) {
            const bool walkAhead = shared_.walking || shared_.blocksWalked < shared_.blocksLinked;
            if (canExpand() && ring_[shared_.expanded % kRingChunks].block < end) runExpand(lock);
            else if (canLink() && shared_.blocksLinked < end && walkAhead) runLink(lock);
            else return;
        }
    }

    // With the lock held: what the ring and the steps' order promise (checked
    // by assertions). The ring holds at most kRingChunks published chunks not
    // yet moved to front; a block is linked only once moved to front, walked
    // once linked, written once walked; its last column is reused only once
    // the block kColumns before it is written, its table and walk once the
    // block two before it is; helpers join only a step under way.
    bool holdsItsOrder() const {
        const Progress& p = shared_;
        return p.expanded <= p.published && p.published - p.expanded <= kRingChunks &&
               p.blocksWritten <= p.blocksWalked && p.blocksWalked <= p.blocksLinked &&
               p.blocksLinked <= p.blocksExpanded && p.blocksExpanded <= p.blocksWritten + kColumns &&
               p.blocksLinked <= p.blocksWritten + 2 && p.blocksWritten <= p.blocks &&
               (p.linkHelpers == 0 || p.linking) && (p.walkHelpers == 0 || p.walking);
    }

    // Every block written, or a failure with nothing before it left to do.
    bool finished() const {
        if (!shared_.failure) return shared_.blocksWritten == shared_.blocks;
        return !shared_.expanding && !shared_.linking && !shared_.walking && !shared_.writing && !anyBlockStepReady();
    }
    // A block's values go into the last column that the block kColumns
    // before it used, and its links and walk into those that the block two
    // before it used, once that block is written.
    bool canExpand() const {
        if (shared_.expanding || shared_.expanded == shared_.published) return false;
        const uint32_t block = ring_[shared_.expanded % kRingChunks].block;
        return block < shared_.blocksWritten + kColumns && stepKey(block, kExpandStep) < shared_.failureKey;
    }
    bool canLink() const {
        const uint32_t block = shared_.blocksLinked;
        return !shared_.linking && block < shared_.blocksExpanded && block < shared_.blocksWritten + 2 &&
               stepKey(block, kLinkStep) < shared_.failureKey;
    }
    bool canWalk() const {
        const uint32_t block = shared_.blocksWalked;
        return !shared_.walking && block < shared_.blocksLinked && block < shared_.blocksWritten + 2 &&
               stepKey(block, kWalkStep) < shared_.failureKey;
    }
    bool canWrite() const {
        return !shared_.writing && shared_.blocksWritten < shared_.blocksWalked &&
               stepKey(shared_.blocksWritten, kWriteStep) < shared_.failureKey;
    }
    // Which step a thread takes first when several are ready: the second
    // thread the one nearest to the output, the calling thread the one that
    // frees room for its chunks.
    enum StepOrder { kBackOrder, kFrontOrder };

    // A walk is shared only by a thread that leaves nothing behind: never by
    // the arithmetic decoder while it has code left. The stretches are taken
    // without the lock, so this may turn false without a notice; joining a
    // walk with none left costs nothing.
    bool canJoinWalk(StepOrder order) const {
        return shared_.walkOpen && (order == kBackOrder || shared_.valuesDecoded) &&
               walkOf(shared_.blocksWalked).stretchesLeft();
    }
    // Links likewise.
    bool canJoinLinks(StepOrder order) const {
        return shared_.linksOpen && (order == kBackOrder || shared_.valuesDecoded) && sharedLinks_.partsLeft();
    }
    bool anyBlockStepReady() const { return canExpand() || canLink() || canWalk() || canWrite(); }
    bool anyStepReady(StepOrder order) const {
        return anyBlockStepReady() || canJoinWalk(order) || canJoinLinks(order);
    }

    // Runs one step that is ready; false if none is.
    bool runNextStep(Lock& lock, StepOrder order) {
        if (order == kFrontOrder && canExpand()) return runExpand(lock);
        if (canWrite()) return runWrite(lock);
        if (canWalk()) return runWalk(lock);
        if (canLink()) return runLink(lock);
        if (canExpand()) return runExpand(lock);
        if (canJoinLinks(order)) return runJoinLinks(lock);
        if (canJoinWalk(order)) return runJoinWalk(lock);
        return false;
    }

    bool runExpand(Lock& lock) {
        const ValueChunk& chunk = ring_[shared_.expanded % kRingChunks];
        runClaimed(lock, shared_.expanding, stepKey(chunk.block, kExpandStep), [&] { return expand(chunk); },
                   [&](bool blockDone) {
                       ++shared_.expanded;
                       if (!blockDone) return;
                       ++shared_.blocksExpanded;
                       takeExpandedAhead();
                   });
        return true;
    }
    bool runLink(Lock& lock) {
        const uint32_t block = shared_.blocksLinked;
        takeTable(block);
        if (expanded(block).last + 1 >= kShareLinksFrom) return runSharedLink(lock, block);
        runClaimed(lock, shared_.linking, stepKey(block, kLinkStep), [&] { return link(block); },
                   [&](bool) { ++shared_.blocksLinked; });
        return true;
    }
    // Builds the block's links open to a helper, half each. It cannot fail.
    bool runSharedLink(Lock& lock, uint32_t block) {
        shared_.linking = true;
        LinkTable& links = table(block);
        const ExpandedBlock& b = expanded(block);
        sharedLinks_.begin(column(block), b.last, b.byteCounts,
                           linksForRows(links.links, links.onHugePages, back_.blockSize100k, b.last + 1));
        shared_.linksOpen = true;
        changed_.notify_all();
        lock.unlock();
        sharedLinks_.takeParts();
        lock.relock();
        changed_.wait(lock, [this] { return shared_.linkHelpers == 0; });
        shared_.linksOpen = false;
        shared_.linking = false;
        ++shared_.blocksLinked;
        assert(holdsItsOrder());
        changed_.notify_all();
        return true;
    }
    bool runJoinLinks(Lock& lock) {
        ++shared_.linkHelpers;
        lock.unlock();
        sharedLinks_.takeParts();
        lock.relock();
        --shared_.linkHelpers;
        changed_.notify_all();
        return true;
    }
    // A block's links go into the first table whose block is written (its
    // walk has done with it): the second table's pages are touched only
    // where two blocks need tables at once. At most the block before holds
    // one, so the other is free.
    void takeTable(uint32_t block) {
        const uint8_t t = shared_.blocksWritten >= tableFreeAfter_[0] ? 0 : 1;
        tableFreeAfter_[t] = block + 1;
        tableOf_[block % kColumns] = t;
    }

    // Walks the block's links, open to a helper; the walk cannot fail.
    bool runWalk(Lock& lock) {
        const uint32_t block = shared_.blocksWalked;
        SharedWalk& walk = walkOf(block);
        shared_.walking = true;
        lock.unlock();
        const ExpandedBlock& b = expanded(block);
        // The last column is no longer needed: it serves as the walk's scratch.
        walk.begin(table(block).links, b.origPtr, b.last, back_.block, column(block));
        lock.relock();
        shared_.walkOpen = true;
        changed_.notify_all();
        lock.unlock();
        walk.walkStretches();
        lock.relock();
        shared_.walkOpen = false;
        changed_.wait(lock, [this] { return shared_.walkHelpers == 0; });
        shared_.walking = false;
        ++shared_.blocksWalked;
        assert(holdsItsOrder());
        changed_.notify_all();
        return true;
    }
    bool runWrite(Lock& lock) {
        const uint32_t block = shared_.blocksWritten;
        runClaimed(lock, shared_.writing, stepKey(block, kWriteStep), [&] { return write(block); },
                   [&](bool) { ++shared_.blocksWritten; });
        return true;
    }

    bool runJoinWalk(Lock& lock) {
        SharedWalk& walk = walkOf(shared_.blocksWalked);
        ++shared_.walkHelpers;
        lock.unlock();
        walk.walkStretches();
        lock.relock();
        --shared_.walkHelpers;
        changed_.notify_all();
        return true;
    }

    // Does `work` outside the lock with `claim` set; then `done` with its
    // result, or the failure is kept if it comes first in the stream.
    template <typename Work, typename Done>
    void runClaimed(Lock& lock, bool& claim, uint64_t key, Work work, Done done) {
        assert(!claim);  // each kind of step on one thread at a time
        claim = true;
        lock.unlock();
        std::exception_ptr failure;
        bool result = false;
        try {
            result = work();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.relock();
        claim = false;
        if (failure) recordFailure(key, failure);
        else done(result);
        assert(holdsItsOrder());
        changed_.notify_all();
    }

    void recordFailure(uint64_t key, std::exception_ptr failure) {
        if (key >= shared_.failureKey) return;
        shared_.failureKey = key;
        shared_.failure = failure;
    }

    // Moves a chunk's values to front; true when it completed its block.
    bool expand(const ValueChunk& chunk) {
        if (chunk.startsBlock) {
            expander_.startBlock(column(chunk.block), blockBytes(front_.blockSize100k));
            expandingOrigin_ = chunk.tmpOrigPtr;
        } else if (chunk.resumesBlock) {
            expander_ = resumeFrom_[chunk.block % kColumns];
            expandingOrigin_ = chunk.tmpOrigPtr;
        }
        if (!moveValuesToFront(expander_, chunk.values, chunk.count)) return false;
        ExpandedBlock& done = expanded(chunk.block);
        done.set(expander_, expandingOrigin_);
        checkOrigin(done.origPtr, done.last);
        return true;
    }

    bool link(uint32_t block) {
        LinkTable& links = table(block);
        const ExpandedBlock& b = expanded(block);
        buildLinks(column(block), b.last, b.byteCounts,
                   linksForRows(links.links, links.onHugePages, back_.blockSize100k, b.last + 1));
        return true;
    }

    bool write(uint32_t block) {
        const ExpandedBlock& b = expanded(block);
        back_.last = b.last;
        back_.origPtr = b.origPtr;
        walkOf(block).assemble();
        emitBlock(back_, b.isLast);
        return true;
    }

    struct LinkTable {
        uint32_t* links;
        bool onHugePages;
    };

    // Per block: by its index modulo kColumns, or modulo 2.
    uint8_t* column(uint32_t block) const { return columns_[block % kColumns]; }
    ExpandedBlock& expanded(uint32_t block) { return blocks_[block % kColumns]; }
    LinkTable& table(uint32_t block) { return tables_[tableOf_[block % kColumns]]; }
    SharedWalk& walkOf(uint32_t block) const { return front_.pipeline->walks[block % 2]; }

    // The arithmetic decoder's thread only.
    DecoderState& front_;
    // The expanding thread only.
    alignas(128) MtfExpander expander_;
    int32_t expandingOrigin_ = 0;
    // By block modulo kColumns: where the arithmetic decoder stopped moving
    // a block's values to front. Written before the block's next chunk is
    // handed over, read when that chunk is moved to front.
    MtfExpander resumeFrom_[kColumns];
    // The arithmetic decoder's thread: the first block's origin value as
    // coded, when the rest of it is handed over.
    int32_t firstOrigin_ = 0;
    bool firstHandedOver_ = false;
    // The writing thread only: block, CRC and output.
    alignas(128) DecoderState back_;
    uint8_t* columns_[kColumns] = {};
    LinkTable tables_[2] = {};
    ExpandedBlock blocks_[kColumns];
    bool behind_ = false;  // the arithmetic decoder's view of the second thread
    // Behind the lock.
    enum Buffers { kBuffersPending, kBuffersReady, kBuffersMissing };
    Buffers buffers_ = kBuffersPending;  // the second thread's arrays
    Mutex mutex_;
    Condition changed_;
    Progress shared_;
    uint32_t tableFreeAfter_[2] = {};  // a table is free once this many blocks are written
    uint8_t tableOf_[kColumns] = {};    // by block modulo kColumns: its table
    SharedLinks sharedLinks_;           // of the block being linked
    ValueChunk* ring_ = nullptr;  // kRingChunks of them
    bool borrowed_ = false, started_ = false;
    WorkerThread<TwoThreadDecoder> thread_;
};

// The rest of the member on this thread alone, from a decoded block on.
void decodeRestHere(DecoderState& s, int32_t isLast) {
    reconstructBlock(s, isLast);
    while (!isLast) {
        isLast = decodeBlockSymbols(s);
        reconstructBlock(s, isLast);
    }
}

// Only on a processor of the run's to spare (given back when `decoder` goes).
void startSecondThread(DecoderState& s, ByteSink& output, std::unique_ptr<TwoThreadDecoder>& decoder) {
    if (s.spare && !s.spare->borrow()) return;
    decoder.reset(new (std::nothrow) TwoThreadDecoder(s, output));
    if (!decoder && s.spare) s.spare->give_back();
    if (decoder && !decoder->started()) decoder.reset();
}

// The member's first block; returns whether it is the member's last. When
// more blocks follow, the second thread starts at once and sets up its
// arrays meanwhile; from when it waits for work, it takes the rest of the
// block's values, and otherwise the block whole once its code is decoded. A
// member of one block is decoded on this thread alone: where members are
// decoded ahead on another processor, that keeps to two busy threads.
int32_t decodeFirstBlock(DecoderState& s, ByteSink& output, std::unique_ptr<TwoThreadDecoder>& decoder) {
    const int32_t tmpOrigPtr = getInt32(s);
    const int32_t isLast = tmpOrigPtr < 0 ? 1 : 0;
    if (!isLast) startSecondThread(s, output, decoder);
    MtfExpander expander;
    expander.startBlock(s.ll, blockBytes(s.blockSize100k));
    while (!decodeValuesToFront(s, expander, kChunkValues))
        if (decoder && decoder->takeFirstBlockFrom(expander, tmpOrigPtr)) return 0;
    s.last = expander.last();
    std::memcpy(s.byteCounts, expander.counts(), sizeof s.byteCounts);
    s.origPtr = originRow(tmpOrigPtr);
    checkOrigin(s.origPtr, s.last);
    if (decoder && !decoder->takeFirstBlock()) decoder.reset();
    return isLast;
}

}  // namespace

DecodeOutcome decodeMemberPipelined(DecoderState& s, ByteSource& input, ByteSink& output, uint32_t* crc32) {
    if (startMember(s, input, output) == DecodeOutcome::HeaderRejected) return DecodeOutcome::HeaderRejected;
    // Without a second thread (a member of one block, a system that gives
    // none, or no memory for its arrays) the member is decoded here alone.
    std::unique_ptr<TwoThreadDecoder> decoder;
    const int32_t firstIsLast = decodeFirstBlock(s, output, decoder);
    uint32_t crc = 0;
    if (decoder) {
        decoder->decodeRest();
        crc = decoder->crc32();
        decoder.reset();
    } else {
        decodeRestHere(s, firstIsLast);
        crc = getFinalCRC(s);
    }
    finishMember(s);
    *crc32 = crc;
    return DecodeOutcome::Decoded;
}

}  // namespace zavex
