#include "deferred_entries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "extract_member.h"
#include "file_metadata.h"
#include "fs_names.h"
#include "interrupt_cleanup.h"
#include "listing.h"
#include "member_plan.h"
#include "output_file.h"
#include "path_beneath.h"
#include "safe_names.h"

namespace zavex {
namespace {

// Member path indices count from 1, so there is one slot more than stored paths and the caller
// skips slot 0. With three paths and one member whose path is 2, slots 1 and 3 stay false: those
// folders are empty.
std::vector<bool> paths_in_use(const Archive& archive) {
    std::vector<bool> used(archive.path_list.size() + 1, false);
    for (const file_entry& member : archive.files)
        if (member.path < used.size()) used[member.path] = true;
    return used;
}

// An empty folder's plan, for its reports: the folder is its own name.
MemberPlan empty_folder_plan(const std::string& stored) {
    MemberPlan plan;
    plan.has_path = true;
    plan.path = plan.stored = plan.ffname = stored;
    plan.native = to_native_path(strip_root_prefix(stored, &plan.root_stripped));
    return plan;
}

void make_empty_folders(ExtractorState& state) {
    const ExtractSettings& s = state.settings;
    if (s.junk_paths || !makes_new_names(s.policy)) return;
    const std::vector<bool> used = paths_in_use(state.archive);
    for (size_t k = 1; k < used.size(); ++k) {
        const std::string& stored = state.archive.path_list[k - 1];
        if (used[k]) continue;
        note_matching_masks(state, stored);
        if (!member_selected(s, stored)) continue;
        const MemberPlan folder_plan = empty_folder_plan(stored);
        const Refusal unsafe = unsafe_destination(&stored, "", stored);
        if (unsafe != Refusal::None) {
            refuse_member(state, folder_plan, nullptr, unsafe, 0);
            continue;
        }
        if (folder_plan.root_stripped) report_member(state, MemberEvent::RootStripped, folder_plan, nullptr);
        const FolderFd folder(open_folder_beneath(state.destination_dir, folder_plan.native, true));
        if (!folder.is_open()) {
            const int error = errno;
            refuse_member(state, folder_plan, nullptr, folder_refusal(error), error);
        } else {
            note_path_written(state, k);
        }
    }
}

// Puts a link named `leaf` in the folder `parent`; one that replaces a file
// is made under a temporary name and renamed over it, so that the name is
// never missing and never half made.
bool place_link(int parent, const std::string& leaf, const std::string& target, bool replacing) {
    if (!replacing) return symlinkat(target.c_str(), parent, leaf.c_str()) == 0;
    std::string temp;
    if (make_temporary(leaf, &temp, nullptr, [&](const char* name) { return symlinkat(target.c_str(), parent, name); }) != 0)
        return false;
    remove_on_interrupt(parent, temp.c_str());
    const bool placed = renameat(parent, temp.c_str(), parent, leaf.c_str()) == 0;
    const int saved = errno;
    if (!placed) unlinkat(parent, temp.c_str(), 0);
    forget_removal_on_interrupt();
    errno = saved;
    return placed;
}

// The modification time of a stamp, or of the record's date and time words;
// the access time stays.
void modification_times(const file_entry& member, const format::FileStamp* stamp, struct timespec times[2]) {
    struct tm file_dt;
    times[0].tv_sec = 0;
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = stamp ? time_t(stamp->seconds) : get_file_dt(member, &file_dt);
    times[1].tv_nsec = stamp ? long(stamp->nanoseconds) : 0;
}

void set_link_time(int parent, const std::string& leaf, const file_entry& member, const format::FileStamp* stamp) {
    struct timespec times[2];
    modification_times(member, stamp, times);
    utimensat(parent, leaf.c_str(), times, AT_SYMLINK_NOFOLLOW);  // a link keeps its time of making otherwise
}

// The stored folder `k` gets its stored mode and time; what cannot be set
// (a folder of another owner, or one it may not read) is left as it is.
void stamp_folder(ExtractorState& state, size_t k) {
    bool stripped = false;
    const std::string native = to_native_path(strip_root_prefix(state.archive.path_list[k - 1], &stripped));
    const FolderFd found(open_folder_beneath(state.destination_dir, native, false));
    // The descriptor found only names the folder; the folder itself is
    // opened through it.
    const FolderFd folder(found.is_open() ? openat(found.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1);
    if (!folder.is_open()) return;
    const format::FileStamp stamp = *state.archive.metadata.path(k);
    const struct timespec times[2] = {{0, UTIME_OMIT}, {time_t(stamp.seconds), long(stamp.nanoseconds)}};
    fchmod(folder.get(), stamped_mode(stamp));
    futimens(folder.get(), times);
}

// Every stored folder the run wrote in gets its stored mode and time, once
// nothing more is written in it: the deepest first, so that a folder closed
// to its owner does not keep its own folders from theirs.
void stamp_folders(ExtractorState& state) {
    // By path index: how many folders deep it lies (0: not to be stamped).
    std::vector<size_t> depth(state.paths_written.size());
    size_t deepest = 0;
    for (size_t k = 1; k < depth.size(); ++k) {
        if (!state.paths_written[k] || !state.archive.metadata.path(k)) continue;
        for (const char c : state.archive.path_list[k - 1]) depth[k] += c == '\\';
        deepest = depth[k] > deepest ? depth[k] : deepest;
    }
    for (size_t d = deepest; d > 0; --d)
        for (size_t k = 1; k < depth.size(); ++k)
            if (depth[k] == d) stamp_folder(state, k);
    state.paths_written.clear();
}

// Makes one link under the overwrite policy, reached without following any
// link on the way; it never replaces a folder.
void make_link(ExtractorState& state, const DeferredLink& deferred) {
    const ExtractSettings& s = state.settings;
    const file_entry& member = state.archive.files[deferred.member];
    // Its name, and the target unless it was kept, read again from the
    // archive by their positions. A link member's plan looks at nothing but
    // its record.
    MemberPlan link = plan_member(s, state.archive, member, read_stored_name(member, state.members),
                                        state.destination_dir, false);
    const std::string target = deferred.target.empty() ? read_link_target(state, member, link.ffname) : deferred.target;
    bool stripped = false;
    const std::string native = to_native_path(strip_root_prefix(link.ffname, &stripped));
    if (stripped) report_member(state, MemberEvent::RootStripped, link, &member);
    const size_t slash = native.rfind('/');
    const std::string folder_name = slash == std::string::npos ? "" : native.substr(0, slash);
    const std::string leaf = native.substr(slash == std::string::npos ? 0 : slash + 1);

    FolderFd parent(open_folder_beneath(state.destination_dir, folder_name, false));
    struct stat st;
    const bool exists = parent.is_open() && fstatat(parent.get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISDIR(st.st_mode))  // a link never replaces a folder
        return refuse_member(state, link, &member, Refusal::FileNotOpened, EISDIR);
    const std::optional<format::FileStamp> stamp = state.archive.metadata.member(deferred.member);
    if (exists && !existing_file_gives_way(state, link, member, st, stamp ? &*stamp : nullptr)) return;
    if (!exists && !makes_new_names(s.policy)) return pass_over(state, link, member);
    if (!parent.is_open() && link.has_path) parent.reset(open_folder_beneath(state.destination_dir, folder_name, true));
    if (!parent.is_open()) {
        const int error = errno;
        return refuse_member(state, link, &member, link.has_path ? folder_refusal(error) : Refusal::FileNotOpened,
                              error);
    }
    {
        const InterruptHold hold;  // made and counted, as an interrupt sees it
        if (!place_link(parent.get(), leaf, target, exists))
            return refuse_member(state, link, &member, Refusal::FileNotOpened, errno);
        ++state.written_members;
    }
    set_link_time(parent.get(), leaf, member, stamp ? &*stamp : nullptr);
    note_path_written(state, link.has_path ? member.path : 0);
    report_member(state, MemberEvent::Writing, link, &member);
    report_member(state, MemberEvent::Written, link, &member);
}

}  // namespace

void make_deferred_entries(ExtractorState& state) {
    make_empty_folders(state);
    for (const DeferredLink& link : state.deferred_links) make_link(state, link);
    state.deferred_links.clear();
    state.kept_link_target_bytes = 0;
    stamp_folders(state);
}

}  // namespace zavex
