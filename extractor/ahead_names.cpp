#include "ahead_names.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <optional>

#include "interrupt_cleanup.h"
#include "output_file.h"

namespace zavex {
namespace {

// A slot's state, read by an interrupt's handler without the lock. Pending:
// a folder being made or a file being named (the handler waits for it).
// Made: a folder made ahead, removed when undone; Kept: a folder that was
// there, or that a passed member went through. Gone: a folder undone, its
// slot (and descriptor) free once nobody uses it. Failed: a file that could not be named,
// its slot given back by its thread.
enum : uint8_t { kFree, kPending, kMade, kKept, kGone, kNamed, kFailed };

constexpr size_t kFolderSlots = 256;
constexpr size_t kNameBytes = 256;

// The record an interrupt undoes, and whether one came: from then on
// nothing more is made or named.
std::atomic<AheadNames*> active{nullptr};
std::atomic<bool> interrupted{false};

// Whether one path is the other or lies beneath it.
bool in_the_way(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    if (a.compare(0, n, b, 0, n) != 0) return false;
    return a.size() == b.size() || (a.size() > n ? a[n] : b[n]) == '/';
}

std::string joined(const std::string& dir, const char* name) { return dir.empty() ? name : dir + "/" + name; }

// `path` with its empty and "." components left out, as folders are
// recorded.
std::string plain_path(const std::string& path) {
    std::string plain;
    for (size_t from = 0; from <= path.size();) {
        size_t end = path.find('/', from);
        if (end == std::string::npos) end = path.size();
        const std::string name = path.substr(from, end - from);
        if (!name.empty() && name != ".") plain = joined(plain, name.c_str());
        from = end + 1;
    }
    return plain;
}

// Whether `name` in `dir` is still the folder that was made.
bool still_made(int dir, const char* name, dev_t dev, ino_t ino) {
    struct stat st;
    return fstatat(dir, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == dev && st.st_ino == ino &&
           S_ISDIR(st.st_mode);
}


// A file being named gets its name within a few system calls: what must
// wait for it looks again a moment later (the threads naming files never
// wait for the lock to say so).
void wait_a_moment(Lock& lock) {
    lock.unlock();
    const struct timespec moment{0, 100000};
    nanosleep(&moment, nullptr);
    lock.relock();
}

bool copy_name(char* to, const std::string& from) {
    if (from.size() > kNameBytes) return false;
    std::memcpy(to, from.c_str(), from.size() + 1);
    return true;
}

}  // namespace

// Slot 0 is the destination itself, always kept.
struct AheadNames::Folder {
    std::atomic<uint8_t> state{kFree};
    std::atomic<int> fd{-1};  // read by an interrupt's handler too
    int parent = 0;
    dev_t dev = 0;
    ino_t ino = 0;
    size_t users = 0;  // holds, files and folders in it (under the lock)
    char name[kNameBytes + 1] = {};
    std::string dir;
};

struct AheadNames::File {
    std::atomic<uint8_t> state{kFree};
    std::atomic<int> folder{-1};  // -1 once its slot is given back
    size_t member = 0;
    // The file as named: an inode number freed by someone else's removal
    // may come back at once for a new file, so its size and time count too.
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    struct timespec time {};
    std::string leaf;  // rewritten only while the slot is free
};

namespace {

// Whether the file of slot `f` is still the one named, in the folder `dir`.
bool still_named(int dir, const AheadNames::File& f) {
    struct stat st;
    return fstatat(dir, f.leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) && st.st_dev == f.dev &&
           st.st_ino == f.ino && st.st_size == f.size && st.st_mtim.tv_sec == f.time.tv_sec &&
           st.st_mtim.tv_nsec == f.time.tv_nsec;
}

}  // namespace

AheadNames::AheadNames(int destination_dir, size_t files)
    : folders_(new Folder[kFolderSlots]),
      files_(new File[files]),
      folder_count_(kFolderSlots),
      file_count_(files),
      free_files_(new int[files]) {
    folders_[0].fd = destination_dir;
    folders_[0].state.store(kKept);
    for (size_t i = 0; i < files; ++i) free_files_[i] = int(files - 1 - i);
    size_t table = 64;
    while (table < 2 * files) table *= 2;
    by_path_.reset(new int[table]);
    std::memset(by_path_.get(), -1, table * sizeof(int));
    path_mask_ = table - 1;
    install_interrupt_cleanup();
    active.store(this);
    undo_on_interrupt(&AheadNames::undo_for_interrupt);
}

AheadNames::~AheadNames() {
    {
        const InterruptHold hold;  // undone whole before an interrupt ends the run
        undo_all();
        active.store(nullptr);
        undo_on_interrupt(nullptr);
    }
    for (size_t s = 1; s < folder_count_; ++s)
        if (folders_[s].state.load() != kFree && folders_[s].fd >= 0) close(folders_[s].fd);
}

void AheadNames::undo_for_interrupt() {
    interrupted.store(true);
    if (AheadNames* record = active.load()) record->undo_everything();
}

int AheadNames::find_folder(const std::string& dir) const {
    for (size_t s = 0; s < folder_count_; ++s) {
        const uint8_t state = folders_[s].state.load(std::memory_order_relaxed);
        if ((state == kMade || state == kKept) && folders_[s].dir == dir) return int(s);
    }
    return -1;
}

// A free folder slot, or else one of a folder nobody uses now.
int AheadNames::take_folder_slot() {
    int unused = -1;
    for (size_t s = 1; s < folder_count_; ++s) {
        const uint8_t state = folders_[s].state.load(std::memory_order_relaxed);
        if (state == kFree) return int(s);
        if (unused < 0 && state == kKept && folders_[s].users == 0) unused = int(s);
    }
    if (unused >= 0) free_folder(unused);
    return unused;
}

void AheadNames::free_folder(int slot) {
    Folder& f = folders_[slot];
    if (f.fd >= 0) close(f.fd);
    f.fd = -1;
    f.dir.clear();
    f.state.store(kFree);
    drop_user(f.parent);
}

// With the lock held: one user of folder slot `slot` fewer.
void AheadNames::drop_user(int slot) {
    if (slot <= 0) return;  // the destination stays
    Folder& f = folders_[slot];
    if (--f.users == 0 && f.state.load() == kGone) free_folder(slot);
}

void AheadNames::release_folder(int hold) {
    Lock lock(mutex_);
    drop_user(hold);
}

int AheadNames::folder_fd(int hold) const { return folders_[hold].fd; }

// With the lock held: `name` in the folder of slot `parent`, as the folder
// `dir`, opened, or made when missing.
int AheadNames::open_child(int parent, const std::string& dir, const std::string& name) {
    // Nothing is made on the way of the member the main thread writes.
    if (!reserved_.empty() && in_the_way(reserved_, dir)) {
        errno = EBUSY;
        return -1;
    }
    const int slot = take_folder_slot();
    if (slot < 0 || !copy_name(folders_[slot].name, name)) {
        errno = slot < 0 ? EMFILE : ENAMETOOLONG;
        return -1;
    }
    Folder& f = folders_[slot];
    f.dir = dir;  // (while the slot is free: an allocation that fails leaves it so)
    const int at = folders_[parent].fd;
    constexpr int kFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = openat(at, f.name, kFlags);
    bool made = false;
    if (fd < 0 && errno == ENOENT) {
        f.parent = parent;
        f.state.store(kPending);
        if (!interrupted.load()) {
            made = mkdirat(at, f.name, 0777) == 0;
            if (made || errno == EEXIST) fd = openat(at, f.name, kFlags);
            struct stat st;
            if (fd >= 0 && fstat(fd, &st) == 0) {
                f.dev = st.st_dev;
                f.ino = st.st_ino;
            } else if (fd >= 0) {
                close(fd);
                fd = -1;
            }
            if (fd < 0 && made) unlinkat(at, f.name, AT_REMOVEDIR);
        }
        if (fd < 0) f.state.store(kFree);
    }
    if (fd < 0) return -1;
    f.fd = fd;
    f.parent = parent;
    f.users = 0;
    f.state.store(made ? kMade : kKept);
    made_any_ = made_any_ || made;
    ++folders_[parent].users;
    return slot;
}

int AheadNames::hold_folder(const std::string& dir, bool main_thread) {
    // An interrupt's handler waits for a folder being made: on the main
    // thread, where it runs, it waits until this is done.
    std::optional<InterruptHold> shield;
    if (main_thread) shield.emplace();
    Lock lock(mutex_);
    if (stopped_ || interrupted.load()) {
        errno = EINTR;
        return -1;
    }
    int at = find_folder(dir);
    if (at >= 0) {
        ++folders_[at].users;
        return at;
    }
    // Component by component from the destination, each held while the
    // next is opened below it.
    at = 0;
    std::string sofar;
    for (size_t from = 0; from < dir.size();) {
        size_t end = dir.find('/', from);
        if (end == std::string::npos) end = dir.size();
        const std::string name = dir.substr(from, end - from);
        from = end + 1;
        if (name.empty() || name == ".") continue;
        if (name == "..") {
            drop_user(at);
            errno = EXDEV;
            return -1;
        }
        sofar = joined(sofar, name.c_str());
        int child = find_folder(sofar);
        if (child < 0) child = open_child(at, sofar, name);
        if (child >= 0) ++folders_[child].users;
        drop_user(at);
        if (child < 0) return -1;
        at = child;
    }
    return at;
}

int AheadNames::name_file(size_t index, int hold, const std::string& leaf, OutputFile& file, bool main_thread) {
    struct stat st;
    if (leaf.size() > kNameBytes || fstat(file.fd(), &st) != 0) return -1;
    // An interrupt's handler waits for a file being named: on the main
    // thread, where it runs, it waits until this is done.
    std::optional<InterruptHold> shield;
    if (main_thread) shield.emplace();
    int slot = -1;
    {
        Lock lock(mutex_);
        Folder& folder = folders_[hold];
        // (Once an interrupt came, no slot is used again: its handler may
        // be reading it.)
        if (stopped_ || interrupted.load() || folder.state.load() == kGone || files_named_ == file_count_) return -1;
        if (!reserved_.empty() && in_the_way(reserved_, joined(folder.dir, leaf.c_str()))) return -1;
        // The name first: an allocation that fails leaves the slot free.
        files_[free_files_[file_count_ - 1 - files_named_]].leaf = leaf;
        slot = free_files_[file_count_ - 1 - files_named_++];
        ++folder.users;
        File& f = files_[slot];
        f.folder = hold;
        f.member = index;
        f.dev = st.st_dev;
        f.ino = st.st_ino;
        f.size = st.st_size;
        f.time = st.st_mtim;
        add_path(slot);
        f.state.store(kPending);
    }
    // An interrupt now either finds the file pending (and waits for it) or
    // was seen here first.
    const bool named = !interrupted.load() && file.commit(-1);
    files_[slot].state.store(named ? kNamed : kFailed);
    if (!named) {
        Lock lock(mutex_);
        forget_file(slot);
    }
    return named ? slot : -1;
}

// The files named ahead by path, in a table of slots with linear probing.
size_t AheadNames::path_hash(const std::string& dir, const std::string& leaf) const {
    uint64_t hash = 14695981039346656037ull;
    for (const unsigned char c : dir) hash = (hash ^ c) * 1099511628211ull;
    hash = (hash ^ '/') * 1099511628211ull;
    for (const unsigned char c : leaf) hash = (hash ^ c) * 1099511628211ull;
    return size_t(hash) & path_mask_;
}

int AheadNames::find_file(const std::string& dir, const std::string& leaf) const {
    for (size_t at = path_hash(dir, leaf);; at = (at + 1) & path_mask_) {
        const int i = by_path_[at];
        if (i < 0) return -1;
        if (files_[i].leaf == leaf && folders_[files_[i].folder].dir == dir) return i;
    }
}

void AheadNames::add_path(int slot) {
    size_t at = path_hash(folders_[files_[slot].folder].dir, files_[slot].leaf);
    while (by_path_[at] >= 0) at = (at + 1) & path_mask_;
    by_path_[at] = slot;
}

void AheadNames::remove_path(int slot) {
    const size_t mask = path_mask_;
    size_t at = path_hash(folders_[files_[slot].folder].dir, files_[slot].leaf);
    while (by_path_[at] != slot) at = (at + 1) & mask;
    // The entries after it move up where their probe allows.
    for (size_t next = (at + 1) & mask; by_path_[next] >= 0; next = (next + 1) & mask) {
        const int moved = by_path_[next];
        const size_t home = path_hash(folders_[files_[moved].folder].dir, files_[moved].leaf);
        if (((next - home) & mask) >= ((next - at) & mask)) {
            by_path_[at] = moved;
            at = next;
        }
    }
    by_path_[at] = -1;
}

// With the lock held: the slot of a file no longer recorded given back.
void AheadNames::forget_file(int slot) {
    remove_path(slot);
    File& f = files_[slot];
    const int folder = f.folder;
    f.folder = -1;
    f.state.store(kFree);
    free_files_[file_count_ - files_named_--] = slot;
    drop_user(folder);
}

// With the lock held: the folders of slot `slot` and above stay.
void AheadNames::keep_folders_of(int slot) {
    for (int s = slot; s > 0; s = folders_[s].parent)
        if (folders_[s].state.load() == kMade) folders_[s].state.store(kKept);
}

bool AheadNames::pass(size_t index, int slot) {
    Lock lock(mutex_);
    File& f = files_[slot];
    if (f.state.load() != kNamed || f.member != index) return false;
    keep_folders_of(f.folder);
    forget_file(slot);
    return true;
}

void AheadNames::drop(size_t index, int slot) {
    Lock lock(mutex_);
    File& f = files_[slot];
    if (f.state.load() != kNamed || f.member != index) return;
    const Folder& folder = folders_[f.folder];
    if (still_named(folder.fd, f)) unlinkat(folder.fd, f.leaf.c_str(), 0);
    forget_file(slot);
}

// Whether folder slot `slot` is `folder` or lies in it.
bool AheadNames::beneath(int slot, int folder) const {
    for (int s = slot; s > 0; s = folders_[s].parent)
        if (s == folder) return true;
    return folder == 0;
}

// With the lock held: removes what members after `index` made in the way of
// `native`, once what is being named there has its name. Whether anything
// was removed.
bool AheadNames::undo_in_the_way(size_t index, const std::string& native, Lock& lock) {
    bool undone = false;
    for (;;) {
        // A folder made ahead at the name or beneath it: everything in it goes.
        int in_way = -1;
        for (size_t s = 1; s < folder_count_ && in_way < 0; ++s)
            if (folders_[s].state.load() == kMade && in_the_way(native, folders_[s].dir) &&
                folders_[s].dir.size() >= native.size())
                in_way = int(s);
        bool pending = false;
        const auto undo_file = [&](int i) {
            File& f = files_[i];
            const uint8_t state = f.state.load();
            if ((state != kNamed && state != kPending) || f.member <= index) return;
            if (state == kPending) {
                pending = true;
                return;
            }
            const Folder& folder = folders_[f.folder];
            if (still_named(folder.fd, f)) unlinkat(folder.fd, f.leaf.c_str(), 0);
            forget_file(i);
            undone = true;
        };
        // A file at the name, or at a folder on its way.
        for (size_t end = native.find('/');; end = native.find('/', end + 1)) {
            const size_t stop = end == std::string::npos ? native.size() : end;
            const size_t slash = stop == 0 ? std::string::npos : native.rfind('/', stop - 1);
            const size_t from = slash == std::string::npos ? 0 : slash + 1;
            const int i = find_file(native.substr(0, from == 0 ? 0 : from - 1), native.substr(from, stop - from));
            if (i >= 0) undo_file(i);
            if (end == std::string::npos) break;
        }
        if (in_way >= 0)
            for (size_t i = 0; i < file_count_; ++i)
                if (files_[i].folder >= 0 && beneath(files_[i].folder, in_way)) undo_file(int(i));
        if (pending) {
            wait_a_moment(lock);
            continue;
        }
        if (in_way < 0) return undone;
        // Its folders, the deepest first; then it.
        for (bool again = true; again;) {
            again = false;
            for (size_t s = 1; s < folder_count_; ++s) {
                Folder& f = folders_[s];
                if (f.state.load() != kMade || !beneath(int(s), in_way)) continue;
                const Folder& parent = folders_[f.parent];
                const bool ours = still_made(parent.fd, f.name, f.dev, f.ino);
                if (ours && unlinkat(parent.fd, f.name, AT_REMOVEDIR) != 0) continue;  // not empty yet
                undone = undone || ours;
                // (Its descriptor stays while a thread holds it: it may be
                // opening a file there.)
                f.state.store(kGone);
                if (f.users == 0) free_folder(int(s));
                again = true;
            }
        }
        if (folders_[in_way].state.load() == kMade) folders_[in_way].state.store(kKept);  // not ours to empty
    }
}

bool AheadNames::clear_way(size_t index, const std::string& path) {
    // As the folders and names are recorded.
    const std::string native = plain_path(path);
    Lock lock(mutex_);
    reserved_ = native;
    if (files_named_ == 0 && !made_any_) return false;
    const bool undone = files_named_ > 0 || find_folder(native) >= 0 ? undo_in_the_way(index, native, lock) : false;
    // The folders it goes through stay.
    for (size_t slash = native.rfind('/'); slash != std::string::npos && slash > 0; slash = native.rfind('/', slash - 1)) {
        const int s = find_folder(native.substr(0, slash));
        if (s < 0) continue;
        keep_folders_of(s);
        break;
    }
    return undone;
}

void AheadNames::way_done() {
    Lock lock(mutex_);
    reserved_.clear();
}

// Atomic steps and system calls only: an interrupt's handler runs it while
// the other threads go on (they make nothing more once it came).
void AheadNames::undo_everything() {
    for (size_t i = 0; i < file_count_; ++i) {
        File& f = files_[i];
        while (f.state.load() == kPending) {
        }
        const int folder = f.folder;
        if (f.state.load() != kNamed || folder < 0) continue;
        const int dir = folders_[folder].fd;
        if (still_named(dir, f)) unlinkat(dir, f.leaf.c_str(), 0);
        f.state.store(kFree);
    }
    for (size_t s = 1; s < folder_count_; ++s)
        while (folders_[s].state.load() == kPending) {
        }
    for (bool again = true; again;) {
        again = false;
        for (size_t s = 1; s < folder_count_; ++s) {
            Folder& f = folders_[s];
            if (f.state.load() != kMade) continue;
            const int dir = folders_[f.parent].fd;
            if (still_made(dir, f.name, f.dev, f.ino) && unlinkat(dir, f.name, AT_REMOVEDIR) != 0) continue;
            f.state.store(kGone);  // its descriptor is closed once nobody holds it
            again = true;
        }
    }
}

bool AheadNames::undo_all() {
    Lock lock(mutex_);
    stopped_ = true;
    for (size_t i = 0; i < file_count_; ++i)
        while (files_[i].state.load() == kPending) wait_a_moment(lock);
    const bool any = files_named_ > 0;
    undo_everything();
    for (size_t i = 0; i < file_count_; ++i)
        if (files_[i].folder >= 0 && files_[i].state.load() == kFree) forget_file(int(i));
    for (size_t s = 1; s < folder_count_; ++s) {
        Folder& f = folders_[s];
        if (f.state.load() == kMade) f.state.store(kKept);  // something else is in it: it stays
        if (f.state.load() == kGone && f.users == 0) free_folder(int(s));
    }
    return any;
}

}  // namespace zavex
