#include "member_prefetch.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cassert>
#include <new>
#include <vector>

#include "ahead_arena.h"
#include "create_path.h"
#include "decode_cost.h"
#include "failure.h"
#include "file_stamp.h"
#include "fs_names.h"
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
// its file written ahead (runs of several workers come in out of order, by
// the thousand): an entry for every member of the archive.
class ReadyMembers {
public:
    explicit ReadyMembers(size_t members) : members_(members) {}
    ReadyMembers(const ReadyMembers&) = delete;
    ReadyMembers& operator=(const ReadyMembers&) = delete;
    ~ReadyMembers() {
        for (const Entry& e : members_) delete e.written;
    }
    bool holds(size_t index) const { return index < members_.size() && members_[index].held; }
    bool written_ahead(size_t index) const { return holds(index) && members_[index].written; }
    void put(size_t index, uint8_t* room, std::unique_ptr<WrittenAhead> written) {
        members_[index] = Entry{room, written.release(), true};
    }
    // Member `index`, taken out: its room (null when it is not held or was
    // written ahead), and into `written` its file.
    uint8_t* take(size_t index, std::unique_ptr<WrittenAhead>* written) {
        if (!holds(index)) return nullptr;
        Entry& e = members_[index];
        written->reset(e.written);
        const Entry taken = e;
        e = Entry{};
        return taken.room;
    }
    // Drops the members before `index` (the main thread is past them):
    // `dropped(member, unnamed)` for each, `unnamed` when it held a file
    // written ahead without a name (closed now: it leaves nothing; one
    // named ahead is undone).
    template <class Dropped>
    void drop_below(size_t index, const Dropped& dropped) {
        for (; passed_ < index && passed_ < members_.size(); ++passed_)
            if (members_[passed_].held) dropped(passed_, drop(members_[passed_]));
    }
    // Drops every member written ahead; returns how many were unnamed.
    size_t drop_written() {
        size_t unnamed = 0;
        for (Entry& e : members_)
            if (e.written) unnamed += drop(e) ? 1 : 0;
        return unnamed;
    }

private:
    struct Entry {
        uint8_t* room = nullptr;
        WrittenAhead* written = nullptr;  // owned here
        bool held = false;
    };
    // Empties `e`; whether it held an unnamed file.
    static bool drop(Entry& e) {
        const bool unnamed = e.written && e.written->named < 0;
        delete e.written;
        e = Entry{};
        return unnamed;
    }
    size_t passed_ = 0;  // no member before it is held
    std::vector<Entry> members_;
};

}  // namespace

// Whether new files are named ahead in this run: when members carry their
// own times (a time of the stored date and time words is local time, which
// only the main thread works out) and go to files.
bool names_ahead(const ExtractorState& state) {
    return kNamesAhead && !state.settings.extract_to_stdout && state.archive.metadata.present;
}

// With names ahead, each worker takes runs of a folder's members, and the
// members past the main thread's hold 32 runs (with fewer, seven workers
// shared the folders within reach and took 5% more processor time), within
// what the run's memory allows: each member named ahead keeps its plan and
// file (some 800 bytes) until the main thread passes it, and a question
// may hold the main thread while the workers fill the reach. So 12 runs a
// processor, and 32 whatever the machine (at four runs a thread, 60,000
// tiny members named ahead behind a question took 98 MB on 15 processors,
// 41 MB on 2).
AheadCapacity capacity_of(const ExtractorState& state, unsigned workers) {
    AheadCapacity c = capacity_for(workers);
    if (names_ahead(state)) c.members = std::max(c.members, kRunMembers * std::min(12 * (workers + 1), 32u));
    return c;
}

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
    Worker(MemberPrefetch& owner, FILE* s)
        : stream(s), input(s ? fileno(s) : -1, owner.archive_), body{owner, *this}, thread(body) {}
    ~Worker() { thread.join(); }
    UniqueFile stream;
    DecoderState decoder;
    ArchiveInput input;
    PlannedFolder last_folder;  // of its plans
    AheadFolder held;           // of the files it named
    bool let_go = false;        // of both, once writing ahead was given up
    std::vector<uint8_t> bytes; // a member of a run, decoded
    size_t memory = 0;  // what its decoder record has come to (under the lock)
    Body body;
    WorkerThread<Body> thread;
};

struct MemberPrefetch::Shared {
    Shared(size_t room, size_t members) : arena(room), ready(members) {}
    mutable Mutex mutex;
    Condition work_changed;           // the workers wait on it
    Condition delivered;              // the main thread waits on it
    size_t main_waits_for = kNoMember; // for a worker to hand this member over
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
    size_t workers_started = 0;
    size_t workers_let_go = 0;        // of their folders: every started one, once given up
    std::vector<bool> claimed;        // by member: taken by some thread
    std::vector<bool> on_worker;      // by member: a worker is decoding it
    size_t workers_memory = 0;        // the sum of the workers' `memory`
    std::vector<uint32_t> busy_paths; // the folder of each run being taken
};

MemberPrefetch::MemberPrefetch(const ExtractorState& state, unsigned workers)
    : settings_(state.settings),
      archive_(state.archive),
      capacity_(capacity_of(state, workers)),
      bytes_from_(bytes_to_the_end(archive_.files)),
      streamed_cost_at_most_(share_of_cost(archive_.files, workers + 1)),
      streams_at_most_(std::max<size_t>(1, capacity_.decoder_memory / decoding_memory(kLargestBlock))),
      destination_dir_(duplicate_folder(state.destination_dir)),
      helper_stream_(state.open_second_input()),
      helper_input_(helper_stream_ ? fileno(helper_stream_.get()) : -1, archive_),
      shared_(std::make_unique<Shared>(capacity_.room, state.archive.files.size())) {
    if (destination_dir_ != AT_FDCWD) own_destination_.reset(destination_dir_);
    // Unnamed files held open (a descriptor each): within an eighth of the
    // descriptors the process may have.
    struct rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        files_to_hold_ = std::min<size_t>(files_to_hold_, size_t(limit.rlim_cur / 8));
    helper_held_.main_thread = true;
    if (names_ahead(state)) names_ = new AheadNames(destination_dir_, capacity_.members + 64);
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
    // What was named ahead outlives the files written ahead (which undo
    // their names when they go).
    shared_.reset();
    if (kNamesAhead) delete names_;
}

bool MemberPrefetch::start() {
    if (!helper_stream_ || !shared_->arena.usable() || workers_.empty()) return false;
    if (destination_dir_ != AT_FDCWD && !own_destination_.is_open()) return false;
    for (const auto& worker : workers_)
        if (!worker->stream) return false;
    // A worker that cannot be started leaves the work to the others.
    size_t started = 0;
    for (const auto& worker : workers_) started += worker->thread.start() ? 1 : 0;
    Lock lock(shared_->mutex);
    shared_->workers_started = started;
    return started > 0;
}

void MemberPrefetch::reached(size_t index) {
    Shared& sh = *shared_;
    Lock lock(sh.mutex);
    sh.current = index;
    bool room_freed = false;
    sh.ready.drop_below(index, [&](size_t member, bool unnamed) {
        sh.arena.give_back(member);
        if (unnamed) --sh.files_held;
        room_freed = true;
    });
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
    view.runs = kNamesAhead && names_ && may_write;
    // The main thread's runs are short: it has the members in its turn to
    // pass meanwhile.
    if (!worker) view.run_members = 64;
    view.threads = unsigned(workers_.size() + 1);
    view.busy_paths = &sh.busy_paths;
    ClaimChoice choice = choose_member(view);
    if (choice.member == kNoMember && !view.may_stream && may_write && (!worker || sh.streaming < streams_at_most_)) {
        view.may_stream = true;
        choice = choose_member(view);
    }
    sh.next_free = choice.next_free;
    sh.next_large = choice.next_large;
    if (choice.wait_for && !sh.window_wait) sh.window_wait = choice.wait_for;
    if (choice.member == kNoMember) return {kNoMember, nullptr};
    if (choice.run_end > choice.member) {
        // A run is decoded into the worker's own buffer and named at once:
        // no room in the ring.
        try {
            sh.busy_paths.push_back(archive_.files[choice.member].path);
        } catch (const std::bad_alloc&) {
            // No room to note its folder: the members are left to the main
            // thread in their turn (an exception out of a worker's loop
            // would end the program).
            return {kNoMember, nullptr};
        }
        for (size_t k = choice.member; k < choice.run_end; ++k) sh.claimed[k] = true;
        const size_t needed = decoding_memory(kLargestInRun);
        if (worker && needed > worker->memory) {
            sh.workers_memory += needed - worker->memory;
            worker->memory = needed;
        }
        Claim run{choice.member, nullptr};
        run.run_end = choice.run_end;
        return run;
    }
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
            sh.main_waits_for = index;
            sh.delivered.wait(lock, [&] { return !sh.on_worker[index]; });
            sh.main_waits_for = kNoMember;
            continue;
        }
        lock.unlock();
        if (kNamesAhead && ahead.run_end) name_run(ahead, decoder, helper_input_, &helper_folder_, &helper_held_, &helper_bytes_);
        else decode_ahead(ahead, decoder, helper_input_, &helper_folder_, &helper_held_);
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
    own(index);
    return nullptr;
}

// With the lock held: member `index`, which nobody else has, is the main
// thread's.
void MemberPrefetch::own(size_t index) {
    Shared& sh = *shared_;
    sh.claimed[index] = true;
    if (sh.next_free <= index) sh.next_free = index + 1;
}

std::unique_ptr<WrittenAhead> MemberPrefetch::take_written(size_t index, DecoderState& decoder) {
    Shared& sh = *shared_;
    std::unique_ptr<WrittenAhead> file;
    Lock lock(sh.mutex);
    settle(index, decoder, lock);
    if (!sh.ready.written_ahead(index)) {
        // Nobody has it: it is the main thread's from now on, so that no
        // worker writes or names it while the main thread plans it (its
        // file would meet the main thread's own).
        if (!sh.ready.holds(index)) own(index);
        return nullptr;
    }
    sh.ready.take(index, &file);
    if (file->named < 0) --sh.files_held;
    return file;
}

bool MemberPrefetch::pass(size_t index, WrittenAhead& ahead) {
    const bool kept = kNamesAhead && names_->pass(index, ahead.named);
    ahead.named = -1;
    return kept;
}

bool MemberPrefetch::clear_way(size_t index, const std::string& native) {
    return kNamesAhead && names_ && names_->clear_way(index, native);
}

void MemberPrefetch::way_done() {
    if (kNamesAhead && names_) names_->way_done();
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
    // What was named ahead takes room one thread would still have.
    const bool named = kNamesAhead && names_ && names_->undo_all();
    Shared& sh = *shared_;
    Lock lock(sh.mutex);
    sh.writing_given_up = true;
    const bool held = named || sh.files_held > 0;
    sh.files_held -= sh.ready.drop_written();
    // Those being written now are given up as their workers hand them over;
    // the folders the threads keep open are let go, so that none keeps a
    // removed folder in use (its inode, on a file system out of them).
    helper_folder_ = {};
    let_go_of(helper_held_);
    naming_folder_.reset();
    naming_dir_.clear();
    sh.work_changed.notify_all();
    sh.delivered.wait(lock, [&] {
        return sh.files_held == 0 && (!kNamesAhead || sh.workers_let_go == sh.workers_started);
    });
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
bool MemberPrefetch::wanted(size_t index, ArchiveInput& input, PlannedFolder* last_folder, MemberPlan* plan) {
    const file_entry& member = archive_.files[index];
    if (member.banner_file) return false;
    *plan = plan_member(settings_, archive_, member, read_stored_name(member, input), destination_dir_,
                        settings_.extract_to_stdout, last_folder);
    return plan->writes_without_question();
}

// The member decoded into `room`; a damaged one throws.
bool MemberPrefetch::decode(size_t index, DecoderState& decoder, ArchiveInput& input, uint8_t* room) {
    const file_entry& member = archive_.files[index];
    return decode_member_to_memory(decoder, member, input, room) == member.uncompressed_file_size;
}

// The folder a new file of `plan` is named in ahead, held in the record
// (and in `held` for the next file): its folder, made where missing when
// that is all its plan would make. -1 when it cannot be.
int MemberPrefetch::folder_to_name_in(const MemberPlan& plan, AheadFolder& held) {
    const size_t slash = plan.native.rfind('/');
    const std::string dir = slash == std::string::npos ? std::string() : plan.native.substr(0, slash);
    if (plan.folder_to_make) {
        // A stored path without its final separator names a folder beside
        // the file, not the file's own: left to the main thread.
        bool stripped = false;
        std::string path = strip_root_prefix(plan.path, &stripped);
        if (path.empty() || (path.back() != '\\' && path.back() != '/')) return -1;
        path.pop_back();
        if (to_native_path(path) != dir) return -1;
    }
    if (held.hold >= 0 && held.dir == dir) return held.hold;
    let_go_of(held);
    held.hold = names_->hold_folder(dir, held.main_thread);
    held.dir = dir;
    return held.hold;
}

// The member decoded at `bytes` (null: a large member, decoded from `input`
// straight into the file, so that it takes no room in the ring) written into
// an unnamed file in its folder, with its mode and time, when its plan is a
// new file in a folder that is there; null when not, or when the file could
// not be written whole (the main thread then writes it in its turn, and
// reports what fails). A damaged member throws. A small member with the
// metadata record's time is also given its name now, its folder made if
// need be (`held`: the folder this thread named its last file in).
// (Where the folder is yet to be made, a large member's file waits in the
// destination folder unnamed: on ext4 files made there all take their
// inodes from one group, which made a run of tiny files slower than on one
// processor.)
std::unique_ptr<WrittenAhead> MemberPrefetch::write_ahead(size_t index, MemberPlan& plan, const uint8_t* bytes,
                                                          DecoderState& decoder, ArchiveInput& input, AheadFolder* held) {
    if (plan.action != MemberAction::NewFile) return nullptr;
    const file_entry& member = archive_.files[index];
    const std::optional<format::FileStamp> stamp = archive_.metadata.member(index);
    const int hold = kNamesAhead && names_ && held && bytes && stamp ? folder_to_name_in(plan, *held) : -1;
    const bool in_its_folder = hold >= 0 || (!plan.folder_to_make && plan.folder && plan.folder->is_open());
    if (!in_its_folder && bytes) return nullptr;
    const std::shared_ptr<FolderFd> folder = std::move(plan.folder);  // this thread's own
    const int dir = hold >= 0 ? names_->folder_fd(hold) : in_its_folder ? folder->get() : destination_dir_;
    std::unique_ptr<WrittenAhead> ahead(new WrittenAhead(std::move(plan), index));
    if (!ahead->file.open(dir, ahead->plan.leaf, false, member.attrib, stamp ? &*stamp : nullptr, true))
        return nullptr;
    if (bytes ? !ahead->file.write(bytes, member.uncompressed_file_size)
              : decode_member_checked(decoder, member, input, MemberSink(ahead->file.fd())) !=
                    member.uncompressed_file_size)
        return nullptr;
    // The metadata record's time now; a time of the stored date and time
    // words is local time, which the main thread works out when it names
    // the file (the C library's time zone is not for several threads).
    if (stamp) set_file_time(ahead->file.fd(), time_t(stamp->seconds), long(stamp->nanoseconds));
    if (hold < 0) return ahead;
    ahead->names = names_;
    ahead->named = names_->name_file(index, hold, ahead->plan.leaf, ahead->file, held->main_thread);
    if (ahead->named >= 0) return ahead;
    // Not named: its folder is held again for the next file (it may have
    // been undone meanwhile); a file refused its name before it was tried
    // is named by the main thread in its turn, one that failed is written
    // again then.
    let_go_of(*held);
    return ahead->file.fd() >= 0 ? std::move(ahead) : nullptr;
}

// Decodes the claimed member into its room and keeps it for the main thread
// when it decoded soundly; a worker may write it ahead too.
void MemberPrefetch::decode_ahead(Claim claim, DecoderState& decoder, ArchiveInput& input, PlannedFolder* last_folder,
                                  AheadFolder* held) {
    Shared& sh = *shared_;
    bool sound = false;
    std::unique_ptr<WrittenAhead> written;
    try {
        MemberPlan plan;
        if (claim.streamed) {
            if (wanted(claim.index, input, last_folder, &plan))
                written = write_ahead(claim.index, plan, nullptr, decoder, input, nullptr);
            sound = written != nullptr;
        } else {
            sound = wanted(claim.index, input, last_folder, &plan) && decode(claim.index, decoder, input, claim.room);
            if (sound && claim.may_write) written = write_ahead(claim.index, plan, claim.room, decoder, input, held);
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
    // A file named ahead holds no descriptor any more.
    if (claim.may_write && !(wanted_still && written && written->named < 0)) --sh.files_held;
    if (claim.streamed) --sh.streaming;
    if (wanted_still) sh.ready.put(claim.index, room_kept ? claim.room : nullptr, std::move(written));
    if (!room_kept) {
        sh.arena.give_back(claim.index);
        room_given_back();
    }
    if (sh.on_worker[claim.index]) {
        sh.on_worker[claim.index] = false;
        if (sh.writing_given_up || sh.main_waits_for == claim.index) sh.delivered.notify_all();
    }
}

// With the lock held: a worker is done with the members from `from` up to
// `to`. The main thread hears of it only when it waits for one of them, or
// for the workers to let go of the files they write (once it gave that up).
void MemberPrefetch::handed_over(size_t from, size_t to) {
    Shared& sh = *shared_;
    for (size_t k = from; k < to; ++k) sh.on_worker[k] = false;
    if (sh.writing_given_up || (sh.main_waits_for >= from && sh.main_waits_for < to)) sh.delivered.notify_all();
}

// The members of a run, one after the other: each decoded into the
// worker's buffer and, when its plan is a new file, written and named
// ahead; handed over once named, a few at a time (one lock for them, and
// the main thread woken once). Any other member of the run is the main
// thread's to decode in its turn.
void MemberPrefetch::name_run(const Claim& run, DecoderState& decoder, ArchiveInput& input, PlannedFolder* last_folder,
                              AheadFolder* held, std::vector<uint8_t>* bytes) {
    Shared& sh = *shared_;
    constexpr size_t kHandOver = 16;
    std::unique_ptr<WrittenAhead> named[kHandOver];
    size_t from = run.index;  // the first member not handed over
    for (size_t k = run.index; k < run.run_end; ++k) {
        std::unique_ptr<WrittenAhead>& written = named[k - from];
        try {
            MemberPlan plan;
            if (wanted(k, input, last_folder, &plan) && plan.action == MemberAction::NewFile) {
                bytes->resize(archive_.files[k].uncompressed_file_size);
                if (decode(k, decoder, input, bytes->data()))
                    written = write_ahead(k, plan, bytes->data(), decoder, input, held);
            }
        } catch (...) {
            written.reset();  // damaged, or out of memory: the main thread meets it again
        }
        if (written && written->named < 0) written.reset();
        if (k + 1 < run.run_end && k + 1 - from < kHandOver) continue;
        Lock lock(sh.mutex);
        for (size_t j = from; j <= k; ++j) {
            std::unique_ptr<WrittenAhead>& file = named[j - from];
            if (file && j >= sh.current && !sh.writing_given_up) sh.ready.put(j, nullptr, std::move(file));
            file.reset();  // a name not wanted any more is undone
        }
        if (k + 1 == run.run_end) {
            // The run's folder is free for the next run.
            const auto at = std::find(sh.busy_paths.begin(), sh.busy_paths.end(), archive_.files[run.index].path);
            if (at != sh.busy_paths.end()) sh.busy_paths.erase(at);
        }
        handed_over(from, k + 1);
        from = k + 1;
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

// With the lock held: once writing ahead was given up (or the worker ends),
// it lets go of the folders it keeps open.
void MemberPrefetch::let_go_of_folders(Worker& worker, bool ending) {
    if (!kNamesAhead || worker.let_go || !(ending || shared_->writing_given_up)) return;
    worker.last_folder = {};
    let_go_of(worker.held);
    worker.let_go = true;
    ++shared_->workers_let_go;
    shared_->delivered.notify_all();
}

void MemberPrefetch::let_go_of(AheadFolder& held) {
    if (kNamesAhead && held.hold >= 0) names_->release_folder(held.hold);
    held.hold = -1;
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
                let_go_of_folders(worker, false);
                return sh.stopping ||
                       (sh.idle_workers > sh.lent && (claim = claim_next(&worker)).index != kNoMember) ||
                       (sh.next_free >= count && sh.next_large >= count);
            });
            // A worker with nothing left to take stays counted as idle.
            if (claim.index == kNoMember) {
                let_go_of_folders(worker, true);
                return;
            }
            assert(sh.idle_workers > 0 && sh.idle_workers <= workers_.size() && !sh.on_worker[claim.index]);
            --sh.idle_workers;
            for (size_t k = claim.index; k < std::max(claim.run_end, claim.index + 1); ++k) sh.on_worker[k] = true;
            claim.may_write = !claim.run_end && may_write_ahead();
            assert(claim.may_write || !claim.streamed);
            if (claim.may_write) ++sh.files_held;
        }
        if (kNamesAhead && claim.run_end)
            name_run(claim, worker.decoder, worker.input, &worker.last_folder, &worker.held, &worker.bytes);
        else decode_ahead(claim, worker.decoder, worker.input, &worker.last_folder, &worker.held);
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
