#include "member_prefetch.h"

#include <fcntl.h>

#include <cstdlib>

#include "failure.h"
#include "member_decode.h"
#include "member_plan.h"
#include "usable_cpus.h"
#include "worker_thread.h"

namespace zavex {
namespace {

// How far ahead of the main thread members are decoded (in members, and in
// decoded bytes waiting to be written), and their sizes: smaller members
// cost less to decode than to hand over between threads, larger ones are
// decoded by the main thread with their blocks pipelined.
constexpr size_t kMembersAhead = 64;
constexpr size_t kBytesAhead = 4000000;
constexpr uint32_t kSmallestMember = 4096;
constexpr uint32_t kLargestMember = 2000000;
constexpr size_t kNone = size_t(-1);

// A descriptor of its own for the destination folder, so that the thread
// never depends on one the main thread may close; AT_FDCWD stays itself.
int duplicate_folder(int dir_fd) {
    return dir_fd == AT_FDCWD ? AT_FDCWD : fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
}

}  // namespace

struct MemberPrefetch::Shared {
    Mutex mutex;
    Condition changed;
    size_t current = 0;           // the member the main thread is at
    size_t in_progress = kNone;   // the member being decoded here
    bool stopping = false;
    bool waiting = false;         // this thread waits for the main thread
    std::map<size_t, std::string> ready;
    size_t ready_bytes = 0;
    std::unique_ptr<WorkerThread<MemberPrefetch>> thread;
};

MemberPrefetch::MemberPrefetch(const ExtractorState& state, FILE* input)
    : settings_(state.settings),
      archive_(state.archive),
      destination_dir_(duplicate_folder(state.destination_dir)),
      input_(input),
      shared_(std::make_unique<Shared>()) {
    if (destination_dir_ != AT_FDCWD) own_destination_.reset(destination_dir_);
}

MemberPrefetch::~MemberPrefetch() {
    {
        Lock lock(shared_->mutex);
        shared_->stopping = true;
    }
    shared_->changed.notify_all();
    if (shared_->thread) shared_->thread->join();
    if (input_) std::fclose(input_);
}

bool MemberPrefetch::start() {
    if (!input_ || (destination_dir_ != AT_FDCWD && !own_destination_.is_open())) return false;
    shared_->thread = std::make_unique<WorkerThread<MemberPrefetch>>(*this);
    if (shared_->thread->start()) return true;
    shared_->thread.reset();
    return false;
}

void MemberPrefetch::reached(size_t index) {
    Lock lock(shared_->mutex);
    shared_->current = index;
    while (!shared_->ready.empty() && shared_->ready.begin()->first < index) {
        shared_->ready_bytes -= shared_->ready.begin()->second.size();
        shared_->ready.erase(shared_->ready.begin());
    }
    if (shared_->waiting) shared_->changed.notify_all();
}

bool MemberPrefetch::take(size_t index, std::string* bytes) {
    Lock lock(shared_->mutex);
    shared_->changed.wait(lock, [&] { return shared_->in_progress != index; });
    const auto it = shared_->ready.find(index);
    if (it != shared_->ready.end()) {
        shared_->ready_bytes -= it->second.size();
        bytes->swap(it->second);
        shared_->ready.erase(it);
        if (shared_->waiting) shared_->changed.notify_all();
        return true;
    }
    // Not begun: the main thread decodes it, so this thread passes it over.
    if (shared_->current <= index) shared_->current = index + 1;
    if (shared_->waiting) shared_->changed.notify_all();
    return false;
}

// Whether member `index` will be written without a question, as far as can
// be told now; a wrong guess only costs the work.
bool MemberPrefetch::wanted(size_t index) {
    const file_entry& member = archive_.files[index];
    if (member.banner_file) return false;
    return plan_member(settings_, archive_, member, read_stored_name(member, input_), destination_dir_,
                       settings_.extract_to_stdout)
        .writes_without_question();
}

bool MemberPrefetch::decode(size_t index, std::string* bytes) {
    const file_entry& member = archive_.files[index];
    if (!seek_member_data(member, input_)) return false;
    char* buffer = nullptr;
    size_t size = 0;
    FILE* memory = open_memstream(&buffer, &size);
    if (!memory) return false;
    bool sound = true;
    try {
        decode_member_checked(decoder_, member, input_, memory);
    } catch (const Failure&) {
        sound = false;  // the main thread meets it again, and reports it
    }
    sound = std::fclose(memory) == 0 && sound && size == member.uncompressed_file_size;
    if (sound) bytes->assign(buffer, size);
    std::free(buffer);
    return sound;
}

void MemberPrefetch::operator()() {
    const size_t count = archive_.files.size();
    // Every other member worth it: the main thread decodes the ones in
    // between itself, so that both processors decode at the same time.
    bool take_this = false;
    for (size_t index = 0; index < count; ++index) {
        const uint32_t size = archive_.files[index].uncompressed_file_size;
        if (size < kSmallestMember || size > kLargestMember) continue;
        take_this = !take_this;
        if (!take_this) continue;
        {
            Lock lock(shared_->mutex);
            shared_->waiting = true;
            shared_->changed.wait(lock, [&] {
                return shared_->stopping ||
                       (index < shared_->current + kMembersAhead && shared_->ready_bytes < kBytesAhead);
            });
            shared_->waiting = false;
            if (shared_->stopping) return;
            if (index < shared_->current) continue;
            shared_->in_progress = index;
        }
        std::string bytes;
        bool sound = false;
        try {
            sound = wanted(index) && decode(index, &bytes);
        } catch (...) {
            sound = false;  // out of memory: the main thread does the work
        }
        Lock lock(shared_->mutex);
        if (sound) {
            shared_->ready_bytes += bytes.size();
            shared_->ready[index].swap(bytes);
        }
        shared_->in_progress = kNone;
        shared_->changed.notify_all();
    }
}

std::unique_ptr<MemberPrefetch> start_member_prefetch(const ExtractorState& state) {
    if (state.settings.list_only || !state.open_second_input || usable_cpus() < 2) return nullptr;
    auto prefetch = std::make_unique<MemberPrefetch>(state, state.open_second_input());
    if (!prefetch->start()) return nullptr;
    return prefetch;
}

}  // namespace zavex
