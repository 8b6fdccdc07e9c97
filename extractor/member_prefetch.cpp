#include "member_prefetch.h"

#include <fcntl.h>

#include <algorithm>
#include <vector>

#include "ahead_arena.h"
#include "decode_cost.h"
#include "failure.h"
#include "member_decode.h"
#include "member_plan.h"
#include "usable_cpus.h"
#include "worker_thread.h"

namespace zavex {
namespace {

// How far ahead of the main thread members are decoded (in members, and in
// the room that their decoded bytes take), and their sizes: smaller members
// cost less to decode than to hand over between threads, larger ones are
// decoded by the main thread with their blocks pipelined.
constexpr size_t kMembersAhead = 64;
constexpr size_t kRoomAhead = size_t(8) << 20;
constexpr uint32_t kSmallestMember = 4096;
constexpr uint32_t kLargestMember = 2000000;
constexpr size_t kNone = size_t(-1);

// A descriptor of its own for the destination folder, so that the thread
// never depends on one the main thread may close; AT_FDCWD stays itself.
int duplicate_folder(int dir_fd) {
    return dir_fd == AT_FDCWD ? AT_FDCWD : fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
}

bool worth_decoding_ahead(const file_entry& member) {
    return member.uncompressed_file_size >= kSmallestMember && member.uncompressed_file_size <= kLargestMember;
}

std::vector<uint64_t> bytes_to_the_end(const std::vector<file_entry>& members) {
    std::vector<uint64_t> from(members.size() + 1, 0);
    for (size_t i = members.size(); i-- > 0;)
        from[i] = from[i + 1] + (worth_decoding_ahead(members[i]) ? members[i].uncompressed_file_size : 0);
    return from;
}

}  // namespace

struct MemberPrefetch::Shared {
    Mutex mutex;
    Condition changed;
    size_t current = 0;               // the member the main thread is at
    size_t next_free = 0;             // no member before it may be taken
    size_t window_wait = 0;           // the thread waits for the main thread to come to it
    size_t thread_member = kNone;     // the member the thread decodes
    bool stopping = false;
    AheadArena arena{kRoomAhead};
    std::map<size_t, uint8_t*> ready; // members decoded soundly, in the arena
    std::vector<bool> claimed;        // by member: taken by either thread
    std::unique_ptr<WorkerThread<MemberPrefetch>> thread;
};

MemberPrefetch::MemberPrefetch(const ExtractorState& state, FILE* input, FILE* helper_input)
    : settings_(state.settings),
      archive_(state.archive),
      bytes_from_(bytes_to_the_end(archive_.files)),
      destination_dir_(duplicate_folder(state.destination_dir)),
      input_(input),
      helper_input_(helper_input),
      shared_(std::make_unique<Shared>()) {
    if (destination_dir_ != AT_FDCWD) own_destination_.reset(destination_dir_);
    shared_->claimed.assign(archive_.files.size(), false);
}

MemberPrefetch::~MemberPrefetch() {
    {
        Lock lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    if (shared_->thread) shared_->thread->join();
    if (input_) std::fclose(input_);
    if (helper_input_) std::fclose(helper_input_);
}

bool MemberPrefetch::start() {
    if (!input_ || !helper_input_ || !shared_->arena.usable()) return false;
    if (destination_dir_ != AT_FDCWD && !own_destination_.is_open()) return false;
    shared_->thread = std::make_unique<WorkerThread<MemberPrefetch>>(*this);
    if (shared_->thread->start()) return true;
    shared_->thread.reset();
    return false;
}

void MemberPrefetch::reached(size_t index) {
    Lock lock(shared_->mutex);
    shared_->current = index;
    bool room_freed = false;
    while (!shared_->ready.empty() && shared_->ready.begin()->first < index) {
        shared_->arena.give_back(shared_->ready.begin()->first);
        shared_->ready.erase(shared_->ready.begin());
        room_freed = true;
    }
    // Small members pass by the thousand: the thread hears only of what
    // lets it go on.
    if (room_freed || index >= shared_->window_wait) shared_->changed.notify_all();
}

// With the lock held: whether the rest of the archive lies within reach and
// within half the room (room is taken and given back in the order taken, so
// the rest must fit twice over).
bool MemberPrefetch::end_game() const {
    const Shared& sh = *shared_;
    return archive_.files.size() <= sh.current + kMembersAhead && bytes_from_[sh.current] <= kRoomAhead / 2;
}

// With the lock held: takes the next member worth decoding ahead, with room
// for its bytes, or kNone while none may be taken now. Once no member is
// left, next_free reaches the count. In the end game the costliest member
// left goes first instead: both threads then end with small members, not
// one of them with a long one while the other waits.
MemberPrefetch::Claim MemberPrefetch::claim_next() {
    Shared& sh = *shared_;
    const size_t count = archive_.files.size();
    size_t index = std::max(sh.next_free, sh.current);
    while (index < count && (sh.claimed[index] || !worth_decoding_ahead(archive_.files[index]))) ++index;
    // Those passed over are never decoded ahead: each is looked at once.
    sh.next_free = index;
    sh.window_wait = 0;
    if (index >= count) return {kNone, nullptr};
    if (index >= sh.current + kMembersAhead) {
        sh.window_wait = index - kMembersAhead + 1;
        return {kNone, nullptr};
    }
    if (end_game()) {
        for (size_t k = index + 1; k < count; ++k) {
            if (sh.claimed[k] || !worth_decoding_ahead(archive_.files[k])) continue;
            if (decode_cost(archive_.files[k]) > decode_cost(archive_.files[index])) index = k;
        }
    }
    uint8_t* room = sh.arena.take(index, archive_.files[index].uncompressed_file_size);
    if (!room) return {kNone, nullptr};
    sh.claimed[index] = true;
    return {index, room};
}

const uint8_t* MemberPrefetch::take(size_t index, DecoderState& decoder) {
    Shared& sh = *shared_;
    Lock lock(sh.mutex);
    for (;;) {
        const auto it = sh.ready.find(index);
        if (it != sh.ready.end()) {
            uint8_t* bytes = it->second;
            sh.ready.erase(it);
            return bytes;
        }
        // While the thread is still on it, or in the end game while nobody
        // has taken it, the costliest free member is decoded ahead here
        // (perhaps this one).
        const bool thread_on_it = sh.thread_member == index;
        if (!thread_on_it && (sh.claimed[index] || !end_game())) break;
        const Claim ahead = claim_next();
        if (ahead.index == kNone) {
            if (!thread_on_it) break;
            sh.changed.wait(lock, [&] { return sh.thread_member != index; });
            continue;
        }
        lock.unlock();
        decode_ahead(ahead, decoder, helper_input_);
        lock.relock();
    }
    // Not decoded ahead: the main thread decodes it, and nobody else may.
    sh.claimed[index] = true;
    if (sh.next_free <= index) sh.next_free = index + 1;
    return nullptr;
}

void MemberPrefetch::done_with(size_t index) {
    Lock lock(shared_->mutex);
    shared_->arena.give_back(index);
    shared_->changed.notify_all();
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
// when it decoded soundly; on the thread, it then marks the thread free.
void MemberPrefetch::decode_ahead(Claim claim, DecoderState& decoder, FILE* input) {
    Shared& sh = *shared_;
    bool sound = false;
    try {
        sound = wanted(claim.index, input) && decode(claim.index, decoder, input, claim.room);
    } catch (...) {
        sound = false;  // out of memory: the main thread does the work
    }
    Lock lock(sh.mutex);
    if (sound && claim.index >= sh.current)
        sh.ready[claim.index] = claim.room;
    else
        sh.arena.give_back(claim.index);
    if (&decoder == &decoder_) sh.thread_member = kNone;
    sh.changed.notify_all();
}

void MemberPrefetch::operator()() {
    Shared& sh = *shared_;
    const size_t count = archive_.files.size();
    for (;;) {
        Claim claim{kNone, nullptr};
        {
            Lock lock(sh.mutex);
            sh.changed.wait(lock, [&] {
                return sh.stopping || (claim = claim_next()).index != kNone || sh.next_free >= count;
            });
            if (claim.index == kNone) return;
            sh.thread_member = claim.index;
        }
        decode_ahead(claim, decoder_, input_);
    }
}

std::unique_ptr<MemberPrefetch> start_member_prefetch(const ExtractorState& state) {
    if (state.settings.list_only || !state.open_second_input || usable_cpus() < 2) return nullptr;
    auto prefetch = std::make_unique<MemberPrefetch>(state, state.open_second_input(), state.open_second_input());
    if (!prefetch->start()) return nullptr;
    return prefetch;
}

}  // namespace zavex
