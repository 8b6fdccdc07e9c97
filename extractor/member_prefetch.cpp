#include "member_prefetch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <vector>

#include "ahead_arena.h"
#include "create_path.h"
#include "decode_cost.h"
#include "failure.h"
#include "file_stamp.h"
#include "member_decode.h"
#include "member_plan.h"
#include "safe_names.h"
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

uint64_t share_of_cost(const std::vector<file_entry>& members, unsigned threads) {
    uint64_t total = 0;
    for (const file_entry& member : members) total += decode_cost(member);
    return total / std::max(1u, threads);
}

std::vector<uint64_t> bytes_to_the_end(const std::vector<file_entry>& members) {
    std::vector<uint64_t> from(members.size() + 1, 0);
    for (size_t i = members.size(); i-- > 0;)
        from[i] = from[i + 1] + (worth_decoding_ahead(members[i]) ? members[i].uncompressed_file_size : 0);
    return from;
}

// Members decoded soundly, by index, each with its room in the arena or
// its file written ahead, in member order: a short list (at most the
// members ahead), so a vector.
class ReadyMembers {
public:
    ReadyMembers() = default;
    ReadyMembers(const ReadyMembers&) = delete;
    ReadyMembers& operator=(const ReadyMembers&) = delete;
    ~ReadyMembers() {
        for (const Entry& e : members_) delete e.written;
    }
    bool empty() const { return members_.empty(); }
    size_t first() const { return members_.front().index; }
    // Whether the first held a file written ahead (closed now, never named:
    // it leaves nothing).
    bool drop_first() {
        WrittenAhead* const written = members_.front().written;
        members_.erase(members_.begin());
        delete written;
        return written != nullptr;
    }
    bool holds(size_t index) const {
        const auto at = position(index);
        return at != members_.end() && at->index == index;
    }
    bool written_ahead(size_t index) const { return holds(index) && position(index)->written; }
    // Drops every member written ahead; returns how many.
    size_t drop_written() {
        size_t dropped = 0;
        for (size_t i = members_.size(); i-- > 0;) {
            if (!members_[i].written) continue;
            delete members_[i].written;
            members_.erase(members_.begin() + long(i));
            ++dropped;
        }
        return dropped;
    }
    void put(size_t index, uint8_t* room, std::unique_ptr<WrittenAhead> written) {
        members_.insert(position(index), Entry{index, room, written.get()});
        written.release();
    }
    // Member `index`, taken out of the list: its room (null when it is not
    // in it or was written ahead), and into `written` its file.
    uint8_t* take(size_t index, std::unique_ptr<WrittenAhead>* written) {
        const auto at = position(index);
        if (at == members_.end() || at->index != index) return nullptr;
        uint8_t* const room = at->room;
        written->reset(at->written);
        members_.erase(at);
        return room;
    }

private:
    // Plain entries, moved as bytes; a file written ahead is owned here.
    struct Entry {
        size_t index;
        uint8_t* room;
        WrittenAhead* written;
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
    PlannedFolder last_folder;  // of its plans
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
    size_t next_large = 0;            // no member before it may be taken to stream
    size_t streaming = 0;             // workers on a large member
    // What idle workers wait for (each cleared when they are woken): the
    // main thread to come near a member (0: nothing), room in the ring.
    size_t window_wait = 0;
    bool room_wait = false;
    unsigned idle_workers = 0;        // waiting for something to take, or done
    unsigned lent = 0;                // idle workers' processors lent to a decoder
    bool stopping = false;
    AheadArena arena;
    ReadyMembers ready;
    size_t files_held = 0;            // claimed to be written ahead, or written
    bool writing_given_up = false;    // the main thread ran out of room
    std::vector<bool> claimed;        // by member: taken by some thread
    std::vector<bool> on_worker;      // by member: a worker is decoding it
    size_t workers_memory = 0;        // the sum of the workers' `memory`
};

MemberPrefetch::MemberPrefetch(const ExtractorState& state, unsigned workers)
    : settings_(state.settings),
      archive_(state.archive),
      capacity_(capacity_for(workers)),
      bytes_from_(bytes_to_the_end(archive_.files)),
      streamed_cost_at_most_(share_of_cost(archive_.files, workers + 1)),
      streams_at_most_(std::max<size_t>(1, capacity_.decoder_memory / decoding_memory(kLargestBlock))),
      destination_dir_(duplicate_folder(state.destination_dir)),
      helper_input_(state.open_second_input()),
      shared_(std::make_unique<Shared>(capacity_.room)) {
    if (destination_dir_ != AT_FDCWD) own_destination_.reset(destination_dir_);
    // Unnamed files held open (a descriptor each): within an eighth of the
    // descriptors the process may have.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        files_to_hold_ = std::min<size_t>(files_to_hold_, size_t(limit.rlim_cur / 8));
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
        if (sh.ready.drop_first()) --sh.files_held;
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
    ClaimView view{archive_.files, sh.claimed, sh.current, sh.next_free, capacity_.members, end_game(), largest};
    // Large members go into files of their own, within the files that may
    // be held. While smaller members are there to take, only workers take
    // them, within half the workers' memory (one at least), so that the
    // others go on (and the main thread moves on); when none is, within all
    // of it, and the main thread too (its record is its own).
    const bool may_write = may_write_ahead() && !settings_.extract_to_stdout;
    view.may_stream = may_write && worker && 2 * sh.streaming + 2 <= std::max<size_t>(2, streams_at_most_);
    view.streamed_cost_at_most = streamed_cost_at_most_;
    view.next_large = sh.next_large;
    ClaimChoice choice = choose_member(view);
    if (choice.member == kNoMember && !view.may_stream && may_write && (!worker || sh.streaming < streams_at_most_)) {
        view.may_stream = true;
        choice = choose_member(view);
    }
    sh.next_free = choice.next_free;
    sh.next_large = choice.next_large;
    if (choice.wait_for && !sh.window_wait) sh.window_wait = choice.wait_for;
    if (choice.member == kNoMember) return {kNoMember, nullptr};
    uint8_t* room =
        choice.streamed ? nullptr : sh.arena.take(choice.member, archive_.files[choice.member].uncompressed_file_size);
    if (!room && !choice.streamed) {
        sh.room_wait = true;
        return {kNoMember, nullptr};
    }
    assert(!sh.claimed[choice.member]);  // a member is taken once
    sh.claimed[choice.member] = true;
    if (choice.streamed) ++sh.streaming;
    const size_t needed = decoding_memory(archive_.files[choice.member].uncompressed_file_size);
    if (worker && needed > worker->memory) {
        sh.workers_memory += needed - worker->memory;
        worker->memory = needed;
    }
    return {choice.member, room, false, choice.streamed};
}

// With the lock held: whether a worker may write one more file ahead.
bool MemberPrefetch::may_write_ahead() const {
    return !shared_->writing_given_up && shared_->files_held < files_to_hold_;
}

// With the lock held: returns once member `index` is decoded or written
// ahead, or is the calling (main) thread's to decode.
void MemberPrefetch::settle(size_t index, DecoderState& decoder, Lock& lock) {
    Shared& sh = *shared_;
    while (!sh.ready.holds(index)) {
        // While a worker is still on it, or in the end game while nobody
        // has taken it, a member is decoded ahead here as a worker would
        // take it (a large one into a file of its own; in the end game the
        // costliest, perhaps this one). A member too large to be decoded
        // ahead is this thread's own at once.
        const bool worker_on_it = sh.on_worker[index];
        if (!worker_on_it && (sh.claimed[index] || !worth_decoding_ahead(archive_.files[index]) || !end_game()))
            return;
        Claim ahead = claim_next(nullptr);
        if (ahead.streamed) {
            ahead.may_write = true;
            ++sh.files_held;
        }
        if (ahead.index == kNoMember) {
            if (!worker_on_it) return;
            sh.delivered.wait(lock, [&] { return !sh.on_worker[index]; });
            continue;
        }
        lock.unlock();
        decode_ahead(ahead, decoder, helper_input_);
        lock.relock();
    }
}

const uint8_t* MemberPrefetch::take(size_t index, DecoderState& decoder) {
    Shared& sh = *shared_;
    Lock lock(sh.mutex);
    settle(index, decoder, lock);
    std::unique_ptr<WrittenAhead> unnamed;
    if (uint8_t* bytes = sh.ready.take(index, &unnamed)) {
        assert(sh.claimed[index] && !sh.on_worker[index]);
        return bytes;
    }
    // (A file written ahead is taken by take_written() first.)
    // Not decoded ahead: the main thread decodes it, and nobody else may.
    assert(!sh.on_worker[index] && !sh.ready.holds(index));
    sh.claimed[index] = true;
    if (sh.next_free <= index) sh.next_free = index + 1;
    return nullptr;
}

std::unique_ptr<WrittenAhead> MemberPrefetch::take_written(size_t index, DecoderState& decoder) {
    Shared& sh = *shared_;
    std::unique_ptr<WrittenAhead> file;
    Lock lock(sh.mutex);
    settle(index, decoder, lock);
    if (!sh.ready.written_ahead(index)) return nullptr;
    sh.ready.take(index, &file);
    --sh.files_held;
    return file;
}

bool MemberPrefetch::name(size_t index, WrittenAhead& ahead) {
    const std::string& native = ahead.plan.native;
    const size_t slash = native.rfind('/');
    std::string dir = native.substr(0, slash == std::string::npos ? 0 : slash);
    if (!naming_folder_.is_open() || dir != naming_dir_) {
        std::string last;
        naming_folder_.reset(open_parent_beneath(destination_dir_, native, false, &last));
        // A large member's folder is made now, in its turn, as on one
        // processor (its file waited in the destination).
        if (!naming_folder_.is_open() && ahead.plan.folder_to_make) {
            bool stripped = false;
            const std::string path = strip_root_prefix(ahead.plan.path, &stripped);
            if (path.empty() || check_creat_path(destination_dir_, path) == 0) return false;
            naming_folder_.reset(open_parent_beneath(destination_dir_, native, false, &last));
        }
        if (!naming_folder_.is_open()) return false;
        naming_dir_ = std::move(dir);
    }
    // The folder as it is beneath the destination now (a file written in a
    // folder that was moved meanwhile is named here all the same; one on
    // another file system cannot be, and is written again).
    ahead.file.use_folder(naming_folder_.get());
    const FileTime time = archive_.metadata.member(index) ? FileTime{time_t(-1), 0} : member_file_time(archive_, index);
    return ahead.file.commit(time.seconds, time.nanoseconds);
}

void MemberPrefetch::done_with(size_t index) {
    Shared& sh = *shared_;
    Lock lock(sh.mutex);
    sh.arena.give_back(index);
    room_given_back();
}

bool MemberPrefetch::give_up_writing_ahead() {
    Shared& sh = *shared_;
    Lock lock(sh.mutex);
    sh.writing_given_up = true;
    const bool held = sh.files_held > 0;
    sh.files_held -= sh.ready.drop_written();
    // Those being written now are given up as their workers hand them over.
    sh.delivered.wait(lock, [&] { return sh.files_held == 0; });
    return held;
}

bool MemberPrefetch::borrow() {
    Lock lock(shared_->mutex);
    if (shared_->idle_workers <= shared_->lent) return false;
    ++shared_->lent;
    return true;
}

void MemberPrefetch::give_back() {
    {
        Lock lock(shared_->mutex);
        --shared_->lent;
    }
    shared_->work_changed.notify_all();
}

// Whether member `index` will be written without a question, as far as can
// be told now; a wrong guess only costs the work.
bool MemberPrefetch::wanted(size_t index, FILE* input, PlannedFolder* last_folder, MemberPlan* plan) {
    const file_entry& member = archive_.files[index];
    if (member.banner_file) return false;
    *plan = plan_member(settings_, archive_, member, read_stored_name(member, input), destination_dir_,
                        settings_.extract_to_stdout, last_folder);
    return plan->writes_without_question();
}

// The member decoded into `room`; a damaged one throws.
bool MemberPrefetch::decode(size_t index, DecoderState& decoder, FILE* input, uint8_t* room) {
    const file_entry& member = archive_.files[index];
    return seek_member_data(member, input) &&
           decode_member_to_memory(decoder, member, input, room) == member.uncompressed_file_size;
}

// The member decoded at `bytes` (null: a large member, decoded from `input`
// straight into the file, so that it takes no room in the ring) written into
// an unnamed file in its folder, with its mode and time, when its plan is a
// new file in a folder that is there; null when not, or when the file could
// not be written whole (the main thread then writes it in its turn, and
// reports what fails). A damaged member throws.
// (Where the folder is yet to be made, only a large member's file waits in
// the destination folder: on ext4 files made there all take their inodes
// from one group, which made a run of tiny files slower than on one
// processor.)
std::unique_ptr<WrittenAhead> MemberPrefetch::write_ahead(size_t index, MemberPlan& plan, const uint8_t* bytes,
                                                          DecoderState& decoder, FILE* input) {
    const bool in_its_folder = !plan.folder_to_make && plan.folder && plan.folder->is_open();
    if (plan.action != MemberAction::NewFile || !(in_its_folder || !bytes)) return nullptr;
    const file_entry& member = archive_.files[index];
    const std::shared_ptr<FolderFd> folder = std::move(plan.folder);  // this thread's own
    std::unique_ptr<WrittenAhead> ahead(new WrittenAhead{std::move(plan), {}});
    const std::optional<format::FileStamp> stamp = archive_.metadata.member(index);
    if (!ahead->file.open(in_its_folder ? folder->get() : destination_dir_, ahead->plan.leaf, false, member.attrib,
                          stamp ? &*stamp : nullptr, true))
        return nullptr;
    if (bytes ? !ahead->file.write(bytes, member.uncompressed_file_size)
              : !seek_member_data(member, input) ||
                    decode_member_checked(decoder, member, input, MemberSink(ahead->file.fd())) !=
                        member.uncompressed_file_size)
        return nullptr;
    // The metadata record's time now; a time of the stored date and time
    // words is local time, which the main thread works out when it names
    // the file (the C library's time zone is not for several threads).
    if (stamp) set_file_time(ahead->file.fd(), time_t(stamp->seconds), long(stamp->nanoseconds));
    return ahead;
}

// Decodes the claimed member into its room and keeps it for the main thread
// when it decoded soundly; a worker may write it ahead too.
void MemberPrefetch::decode_ahead(Claim claim, DecoderState& decoder, FILE* input, PlannedFolder* last_folder) {
    Shared& sh = *shared_;
    bool sound = false;
    std::unique_ptr<WrittenAhead> written;
    try {
        MemberPlan plan;
        if (claim.streamed) {
            if (wanted(claim.index, input, last_folder, &plan))
                written = write_ahead(claim.index, plan, nullptr, decoder, input);
            sound = written != nullptr;
        } else {
            sound = wanted(claim.index, input, last_folder, &plan) && decode(claim.index, decoder, input, claim.room);
            if (sound && claim.may_write) written = write_ahead(claim.index, plan, claim.room, decoder, input);
        }
    } catch (...) {
        // Damaged, or out of memory: the main thread meets it again, and
        // reports it.
        sound = false;
        written.reset();
    }
    Lock lock(sh.mutex);
    assert(sh.claimed[claim.index] && !sh.ready.holds(claim.index));
    if (sh.writing_given_up) written.reset();
    const bool wanted_still = sound && claim.index >= sh.current;
    const bool room_kept = wanted_still && !written;
    if (claim.may_write && !(wanted_still && written)) --sh.files_held;
    if (claim.streamed) --sh.streaming;
    if (wanted_still) sh.ready.put(claim.index, room_kept ? claim.room : nullptr, std::move(written));
    if (!room_kept) {
        sh.arena.give_back(claim.index);
        room_given_back();
    }
    if (sh.on_worker[claim.index]) {
        sh.on_worker[claim.index] = false;
        sh.delivered.notify_all();
    }
}

// After a large member: the worker's decoder record gives back its block
// arrays (touched up to a large block's size) for the other workers'
// records.
void MemberPrefetch::free_record(Worker& worker) {
    releaseBlockArrays(worker.decoder);
    Shared& sh = *shared_;
    Lock lock(sh.mutex);
    sh.workers_memory -= worker.memory;
    worker.memory = 0;
    sh.work_changed.notify_all();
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
                return sh.stopping ||
                       (sh.idle_workers > sh.lent && (claim = claim_next(&worker)).index != kNoMember) ||
                       (sh.next_free >= count && sh.next_large >= count);
            });
            // A worker with nothing left to take stays counted as idle.
            if (claim.index == kNoMember) return;
            assert(sh.idle_workers > 0 && sh.idle_workers <= workers_.size() && !sh.on_worker[claim.index]);
            --sh.idle_workers;
            sh.on_worker[claim.index] = true;
            claim.may_write = may_write_ahead();
            assert(claim.may_write || !claim.streamed);
            if (claim.may_write) ++sh.files_held;
        }
        decode_ahead(claim, worker.decoder, worker.input, &worker.last_folder);
        if (claim.streamed) free_record(worker);
    }
}

std::unique_ptr<MemberPrefetch> start_member_prefetch(const ExtractorState& state) {
    if (state.settings.list_only || !state.open_second_input || state.threads < 2) return nullptr;
    // No more workers than members they could take.
    const uint64_t share = share_of_cost(state.archive.files, state.threads);
    const size_t worth = size_t(std::count_if(
        state.archive.files.begin(), state.archive.files.end(),
        [&](const file_entry& m) { return worth_decoding_ahead(m) || worth_streaming(m, share); }));
    if (worth == 0) return nullptr;
    const unsigned workers = unsigned(std::min<size_t>(state.threads - 1, worth));
    auto prefetch = std::make_unique<MemberPrefetch>(state, workers);
    if (!prefetch->start()) return nullptr;
    return prefetch;
}

}  // namespace zavex
