#include "member_prefetch.h"

#include <fcntl.h>

#include <algorithm>
#include <cassert>
#include <vector>

#include "ahead_arena.h"
#include "failure.h"
#include "member_decode.h"
#include "member_plan.h"
#include "worker_thread.h"

namespace zavex {
namespace {

constexpr size_t kMegabyte = size_t(1) << 20;
constexpr size_t kMemoryLimit = 100 * kMegabyte;
// A decoder record: its models, buffers and walk (on 2 MB pages), and per
// byte of a block its last column, links and bytes; measured, as is the
// main thread's share.
constexpr size_t kRecordMemory = 3 * kMegabyte;
constexpr size_t kMemoryPerByte = 6;
constexpr size_t kMainThreadMemory = 20 * kMegabyte;
constexpr uint32_t kLargestBlock = 2000000;

// A descriptor of its own for the destination folder, so that the workers
// never depend on one the main thread may close; AT_FDCWD stays itself.
int duplicate_folder(int dir_fd) {
    return dir_fd == AT_FDCWD ? AT_FDCWD : fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
}

std::vector<uint64_t> bytes_to_the_end(const std::vector<file_entry>& members, uint32_t largest) {
    std::vector<uint64_t> from(members.size() + 1, 0);
    for (size_t i = members.size(); i-- > 0;)
        from[i] = from[i + 1] + (worth_decoding_ahead(members[i], largest) ? members[i].uncompressed_file_size : 0);
    return from;
}

// Members decoded soundly, by index, each with its room in the arena, in
// member order: a short list (at most the members ahead), so a vector.
class ReadyMembers {
public:
    bool empty() const { return members_.empty(); }
    size_t first() const { return members_.front().index; }
    void drop_first() { members_.erase(members_.begin()); }
    bool holds(size_t index) const {
        const auto at = position(index);
        return at != members_.end() && at->index == index;
    }
    void put(size_t index, uint8_t* room) { members_.insert(position(index), Entry{index, room}); }
    // Member `index`'s room, taken out of the list; null when it is not in it.
    uint8_t* take(size_t index) {
        const auto at = position(index);
        if (at == members_.end() || at->index != index) return nullptr;
        uint8_t* const room = at->room;
        members_.erase(at);
        return room;
    }

private:
    struct Entry {
        size_t index;
        uint8_t* room;
    };
    std::vector<Entry>::const_iterator position(size_t index) const {
        return std::lower_bound(members_.begin(), members_.end(), index,
                                [](const Entry& e, size_t i) { return e.index < i; });
    }
    std::vector<Entry> members_;
};

}  // namespace

AheadCapacity capacity_for(unsigned workers) {
    const size_t n = std::max(1u, workers);
    AheadCapacity c;
    c.members = 64 * n;
    c.room = std::min(8 * kMegabyte + 2 * kMegabyte * (n - 1), 24 * kMegabyte);
    c.largest = std::max(kLargestAheadAtLeast, uint32_t(c.room / 3));
    // The main thread's share (the program, its own decoder record, on two
    // threads for a large member) comes first, then the ring; one worker may
    // always decode the largest member.
    const size_t limit = std::min(16 * kMegabyte + 12 * kMegabyte * (n + 1), kMemoryLimit);
    const size_t taken = kMainThreadMemory + c.room;
    c.decoder_memory = std::max(limit > taken ? limit - taken : 0, decoding_memory(kLargestBlock));
    return c;
}

size_t decoding_memory(uint32_t size) {
    return kRecordMemory + kMemoryPerByte * std::min(size, kLargestBlock);
}

// One thread decoding ahead: its decoder record, its stream on the archive.
struct MemberPrefetch::Worker {
    struct Body {
        MemberPrefetch& owner;
        Worker& worker;
        void operator()() { owner.work(worker); }
    };
    Worker(MemberPrefetch& owner, FILE* stream) : input(stream), body{owner, *this}, thread(body) {}
    ~Worker() {
        thread.join();
        if (input) std::fclose(input);
    }
    DecoderState decoder;
    FILE* input;
    size_t memory = 0;  // what its decoder record has come to (under the lock)
    Body body;
    WorkerThread<Body> thread;
};

struct MemberPrefetch::Shared {
    explicit Shared(size_t room) : arena(room) {}
    mutable Mutex mutex;
    Condition work_changed;           // the workers wait on it
    Condition delivered;              // the main thread waits on it
    size_t current = 0;               // the member the main thread is at
    size_t next_free = 0;             // no member before it may be taken
    // What idle workers wait for (each cleared when they are woken): the
    // main thread to come near a member (0: nothing), room in the ring.
    size_t window_wait = 0;
    bool room_wait = false;
    unsigned idle_workers = 0;        // waiting for something to take, or done
    bool stopping = false;
    AheadArena arena;
    ReadyMembers ready;
    std::vector<bool> claimed;        // by member: taken by some thread
    std::vector<bool> on_worker;      // by member: a worker is decoding it
    size_t workers_memory = 0;        // the sum of the workers' `memory`
};

MemberPrefetch::MemberPrefetch(const ExtractorState& state, unsigned workers)
    : settings_(state.settings),
      archive_(state.archive),
      capacity_(capacity_for(workers)),
      bytes_from_(bytes_to_the_end(archive_.files, capacity_.largest)),
      destination_dir_(duplicate_folder(state.destination_dir)),
      helper_input_(state.open_second_input()),
      shared_(std::make_unique<Shared>(capacity_.room)) {
    if (destination_dir_ != AT_FDCWD) own_destination_.reset(destination_dir_);
    shared_->claimed = std::vector<bool>(archive_.files.size(), false);
    shared_->on_worker = std::vector<bool>(archive_.files.size(), false);
    for (unsigned i = 0; i < workers; ++i) workers_.push_back(std::make_unique<Worker>(*this, state.open_second_input()));
}

MemberPrefetch::~MemberPrefetch() {
    {
        Lock lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->work_changed.notify_all();
    workers_.clear();
    if (helper_input_) std::fclose(helper_input_);
}

bool MemberPrefetch::start() {
    if (!helper_input_ || !shared_->arena.usable() || workers_.empty()) return false;
    if (destination_dir_ != AT_FDCWD && !own_destination_.is_open()) return false;
    for (const auto& worker : workers_)
        if (!worker->input) return false;
    // A worker that cannot be started leaves the work to the others.
    size_t started = 0;
    for (const auto& worker : workers_) started += worker->thread.start() ? 1 : 0;
    return started > 0;
}

void MemberPrefetch::reached(size_t index) {
    Shared& sh = *shared_;
    Lock lock(sh.mutex);
    sh.current = index;
    bool room_freed = false;
    while (!sh.ready.empty() && sh.ready.first() < index) {
        sh.arena.give_back(sh.ready.first());
        sh.ready.drop_first();
        room_freed = true;
    }
    // Small members pass by the thousand: the workers hear only of what
    // lets them go on, and of the window a few members at a time.
    if (room_freed) room_given_back();
    if (sh.window_wait && index >= sh.window_wait + capacity_.members / 8) {
        sh.window_wait = 0;
        sh.work_changed.notify_all();
    }
}

// With the lock held: wakes the workers that wait for room.
void MemberPrefetch::room_given_back() {
    Shared& sh = *shared_;
    if (!sh.room_wait) return;
    sh.room_wait = false;
    sh.work_changed.notify_all();
}

// With the lock held.
bool MemberPrefetch::end_game() const {
    return in_end_game(archive_.files.size(), shared_->current, capacity_.members, bytes_from_, capacity_.room);
}

// With the lock held: the largest member `worker` may decode within the
// workers' memory (a record never shrinks: what it has it may use again).
uint32_t MemberPrefetch::largest_for(const Worker& worker) const {
    const size_t others = shared_->workers_memory - worker.memory;
    const size_t free = capacity_.decoder_memory > others ? capacity_.decoder_memory - others : 0;
    const size_t usable = std::max(free, worker.memory);
    if (usable >= decoding_memory(kLargestBlock)) return UINT32_MAX;
    return usable > kRecordMemory ? uint32_t((usable - kRecordMemory) / kMemoryPerByte) : 0;
}

// With the lock held: takes the member the claim policy chooses for
// `worker` (null: the main thread), with room for its bytes, or kNoMember
// while none may be taken now. Once no member is left, next_free reaches
// the count.
MemberPrefetch::Claim MemberPrefetch::claim_next(Worker* worker) {
    Shared& sh = *shared_;
    const uint32_t largest = worker ? largest_for(*worker) : UINT32_MAX;
    const ClaimChoice choice = choose_member({archive_.files, sh.claimed, sh.current, sh.next_free, capacity_.members,
                                              end_game(), largest, capacity_.largest});
    sh.next_free = choice.next_free;
    if (choice.wait_for && !sh.window_wait) sh.window_wait = choice.wait_for;
    if (choice.member == kNoMember) return {kNoMember, nullptr};
    uint8_t* room = sh.arena.take(choice.member, archive_.files[choice.member].uncompressed_file_size);
    if (!room) {
        sh.room_wait = true;
        return {kNoMember, nullptr};
    }
    assert(!sh.claimed[choice.member]);  // a member is taken once
    sh.claimed[choice.member] = true;
    const size_t needed = decoding_memory(archive_.files[choice.member].uncompressed_file_size);
    if (worker && needed > worker->memory) {
        sh.workers_memory += needed - worker->memory;
        worker->memory = needed;
    }
    return {choice.member, room};
}

const uint8_t* MemberPrefetch::take(size_t index, DecoderState& decoder) {
    Shared& sh = *shared_;
    Lock lock(sh.mutex);
    for (;;) {
        if (uint8_t* bytes = sh.ready.take(index)) {
            assert(sh.claimed[index] && !sh.on_worker[index]);
            return bytes;
        }
        // While a worker is still on it, or in the end game while nobody
        // has taken it, the costliest free member is decoded ahead here
        // (perhaps this one). A member too large to be decoded ahead is
        // this thread's own at once.
        const bool worker_on_it = sh.on_worker[index];
        if (!worker_on_it && (sh.claimed[index] || !worth(archive_.files[index]) || !end_game()))
            break;
        const Claim ahead = claim_next(nullptr);
        if (ahead.index == kNoMember) {
            if (!worker_on_it) break;
            sh.delivered.wait(lock, [&] { return !sh.on_worker[index]; });
            continue;
        }
        lock.unlock();
        decode_ahead(ahead, decoder, helper_input_);
        lock.relock();
    }
    // Not decoded ahead: the main thread decodes it, and nobody else may.
    assert(!sh.on_worker[index] && !sh.ready.holds(index));
    sh.claimed[index] = true;
    if (sh.next_free <= index) sh.next_free = index + 1;
    return nullptr;
}

void MemberPrefetch::done_with(size_t index) {
    Shared& sh = *shared_;
    Lock lock(sh.mutex);
    sh.arena.give_back(index);
    room_given_back();
}

bool MemberPrefetch::processor_to_spare() const {
    Lock lock(shared_->mutex);
    return shared_->idle_workers > 0;
}

// Whether member `index` will be written without a question, as far as can
// be told now; a wrong guess only costs the work.
bool MemberPrefetch::wanted(size_t index, FILE* input) {
    const file_entry& member = archive_.files[index];
    if (member.banner_file) return false;
    return plan_member(settings_, archive_, member, read_stored_name(member, input), destination_dir_,
                       settings_.extract_to_stdout)
        .writes_without_question();
}

bool MemberPrefetch::decode(size_t index, DecoderState& decoder, FILE* input, uint8_t* room) {
    const file_entry& member = archive_.files[index];
    if (!seek_member_data(member, input)) return false;
    try {
        return decode_member_to_memory(decoder, member, input, room) == member.uncompressed_file_size;
    } catch (const Failure&) {
        return false;  // the main thread meets it again, and reports it
    }
}

// Decodes the claimed member into its room and keeps it for the main thread
// when it decoded soundly.
void MemberPrefetch::decode_ahead(Claim claim, DecoderState& decoder, FILE* input) {
    Shared& sh = *shared_;
    bool sound = false;
    try {
        sound = wanted(claim.index, input) && decode(claim.index, decoder, input, claim.room);
    } catch (...) {
        sound = false;  // out of memory: the main thread does the work
    }
    Lock lock(sh.mutex);
    assert(sh.claimed[claim.index] && !sh.ready.holds(claim.index));
    if (sound && claim.index >= sh.current) {
        sh.ready.put(claim.index, claim.room);
    } else {
        sh.arena.give_back(claim.index);
        room_given_back();
    }
    if (sh.on_worker[claim.index]) {
        sh.on_worker[claim.index] = false;
        sh.delivered.notify_all();
    }
}

void MemberPrefetch::work(Worker& worker) {
    Shared& sh = *shared_;
    const size_t count = archive_.files.size();
    for (;;) {
        Claim claim{kNoMember, nullptr};
        {
            Lock lock(sh.mutex);
            ++sh.idle_workers;
            sh.work_changed.wait(lock, [&] {
                return sh.stopping || (claim = claim_next(&worker)).index != kNoMember || sh.next_free >= count;
            });
            // A worker with nothing left to take stays counted as idle.
            if (claim.index == kNoMember) return;
            assert(sh.idle_workers > 0 && sh.idle_workers <= workers_.size() && !sh.on_worker[claim.index]);
            --sh.idle_workers;
            sh.on_worker[claim.index] = true;
        }
        decode_ahead(claim, worker.decoder, worker.input);
    }
}

std::unique_ptr<MemberPrefetch> start_member_prefetch(const ExtractorState& state) {
    if (state.settings.list_only || !state.open_second_input || state.threads < 2) return nullptr;
    // No more workers than members they could take.
    const uint32_t largest = capacity_for(state.threads - 1).largest;
    const size_t worth = size_t(std::count_if(state.archive.files.begin(), state.archive.files.end(),
                                              [&](const file_entry& m) { return worth_decoding_ahead(m, largest); }));
    if (worth == 0) return nullptr;
    const unsigned workers = unsigned(std::min<size_t>(state.threads - 1, worth));
    auto prefetch = std::make_unique<MemberPrefetch>(state, workers);
    if (!prefetch->start()) return nullptr;
    return prefetch;
}

}  // namespace zavex
