/*
 * Decides what happens to one archive member and records it in a MemberPlan, creating and changing
 * nothing. plan_member applies its tests in a fixed order, and the first that settles the matter
 * ends the planning: masks, listing, stream output, unsafe names, link members. Only an ordinary
 * file bound for the disk reaches plan_file, which opens the parent folder, looks for the name in
 * it and leaves an existing file to the overwrite policy. Members planned one after another can
 * share an open folder through a PlannedFolder.
 */
#include "member_plan.h"

#include <fcntl.h>

#include "fs_names.h"
#include "listing.h"
#include "path_beneath.h"
#include "safe_names.h"
#include "wildcard.h"

namespace zavex {
namespace {

bool matches_any(const std::vector<std::string>& masks, bool ignore_case, const std::string& name) {
    // An empty list matches nothing, so member_selected tests for empty lists itself.
    for (const std::string& mask : masks)
        if (mask_matches(mask, ignore_case, name)) return true;
    return false;
}

// A ".." component as stored, or once a drive or root prefix is dropped.
bool leaves_current_directory(const std::string& name) {
    bool stripped = false;
    return has_parent_component(name) || has_parent_component(strip_root_prefix(name, &stripped));
}

// Sets action, reason and errno together, and hands the plan back so that plan_member can refuse
// and return in one statement.
MemberPlan& refuse(MemberPlan& plan, Refusal why, int error = 0) {
    plan.action = MemberAction::Refuse;
    plan.refusal = why;
    plan.error = error;
    return plan;
}

// The file-system side of a member written to a file: whether its name
// exists (without following a link at it), and what follows from that.
// The folder of `native` beneath the destination, and the name in it: the
// one `last_folder` holds when it is that folder.
std::shared_ptr<FolderFd> parent_folder(int destination_dir, const std::string& native, PlannedFolder* last_folder,
                                        std::string* last) {
    // A name without a slash lies directly in the destination folder and bypasses the remembered
    // one.
    const size_t slash = native.rfind('/');
    if (!last_folder || slash == std::string::npos)
        return std::make_shared<FolderFd>(open_parent_beneath(destination_dir, native, false, last));
    // For "a/b/f.txt" the remembered folder has to be "a/b", and `last` becomes "f.txt".
    if (last_folder->folder && native.compare(0, slash, last_folder->native_dir) == 0 &&
        last_folder->native_dir.size() == slash) {
        *last = native.substr(slash + 1);
        return last_folder->folder;
    }
    auto parent = std::make_shared<FolderFd>(open_parent_beneath(destination_dir, native, false, last));
    // Only a folder that opened is remembered, so a hit above always yields an open one; after a
    // failed open the previous folder stays.
    if (parent->is_open()) *last_folder = {native.substr(0, slash), parent};
    return parent;
}

void plan_file(MemberPlan& plan, const ExtractSettings& s, const file_entry& member, int destination_dir,
               PlannedFolder* last_folder, const format::FileStamp* stamp) {
    std::string last;
    auto parent = parent_folder(destination_dir, plan.native, last_folder, &last);
    // errno still belongs to the failed open here, so it is read before another call can change
    // it.
    const int error = parent->is_open() ? 0 : errno;
    // A folder that is missing, or cannot be reached, is made later; only a
    // link on the way refuses the member now.
    if (error == ELOOP) {
        refuse(plan, Refusal::LinkInTheWay, ELOOP);
        return;
    }
    // The name is looked up in the opened folder itself, not by its path again. Without
    // AT_SYMLINK_NOFOLLOW a link would be reported as its target, and the S_ISLNK test below would
    // miss it.
    const bool exists =
        parent->is_open() && fstatat(parent->get(), last.c_str(), &plan.existing, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && S_ISLNK(plan.existing.st_mode)) {
        refuse(plan, Refusal::LinkInTheWay, ELOOP);
        return;
    }
    if (exists) {
        plan.action = existing_name_policy(s, member, plan.existing, &plan.kept_by, stamp);
        // Shared ownership keeps this descriptor open for the plan even after `last_folder` moves
        // on to another folder.
        plan.folder = std::move(parent);
        plan.leaf = std::move(last);
        return;
    }
    plan.existing = {};
    if (!makes_new_names(s.policy)) {
        plan.action = MemberAction::PassOver;
        return;
    }
    // An empty stored path names no folder at all.
    if (plan.has_path && plan.path.empty()) {
        refuse(plan, Refusal::FolderNotMade, ENOENT);
        return;
    }
    plan.action = MemberAction::NewFile;
    const bool own_folder = plan.has_path && !plan.path.empty() && plan.path.back() != '\\' && plan.path.back() != '/';
    // With the path "sub\" a folder is made only if the parent did not open. With "sub" it is made
    // in any case, although the parent of "subf.txt" is the destination itself and is open.
    plan.folder_to_make = plan.has_path && (own_folder || !parent->is_open());
    plan.leaf = std::move(last);
    // `folder` stays null whenever a folder has to be made first, so the writer cannot use it
    // before that step.
    if (parent->is_open() && !plan.folder_to_make)
        plan.folder = std::move(parent);
    else
        plan.error = error;  // a missing folder: why, for a file that has none to make
}

}  // namespace

bool mask_matches(const std::string& mask, bool ignore_case, const std::string& name) {
    // Only a result of 1 is a match; any other value from recmatch, nonzero or not, counts as
    // none.
    return recmatch(mask.c_str(), name.c_str(), int(ignore_case)) == 1;
}

bool member_selected(const ExtractSettings& s, const std::string& name) {
    // No include masks means every name is included; a name that matches both lists is left out.
    if (!s.filename_masks.empty() && !matches_any(s.filename_masks, s.ignore_case, name)) return false;
    return s.exclude_masks.empty() || !matches_any(s.exclude_masks, s.ignore_case, name);
}

Refusal unsafe_destination(const std::string* path, const std::string& filename, const std::string& ffname) {
    if ((path && leaves_current_directory(*path)) || leaves_current_directory(filename) ||
        leaves_current_directory(ffname))
        return Refusal::LeavesDestination;
    // The limits themselves are allowed: a destination name of 256 bytes passes, one of 257 is
    // refused. A name that fails both tests is reported as leaving the destination.
    if (ffname.size() > kMaxDestinationName || (path && path->size() > kMaxDirectoryPath))
        return Refusal::NameTooLong;
    return Refusal::None;
}

MemberAction existing_name_policy(const ExtractSettings& s, const file_entry& member, const struct stat& st,
                                  KeptBy* kept_by, const format::FileStamp* stamp) {
    const OverwritePolicy& policy = s.policy;
    *kept_by = KeptBy::None;
    if (policy.existing == OverwriteRule::Never) {
        *kept_by = KeptBy::NeverOverwrite;
        return MemberAction::Keep;
    }
    if (policy.rule == OverwriteRule::Freshen || policy.rule == OverwriteRule::Update) {
        struct tm file_dt;
        // Equal times count as not newer, so the file stays. Without a stamp only whole seconds
        // are compared.
        const bool not_newer = stamp ? st.st_mtim.tv_sec > stamp->seconds ||
                                           (st.st_mtim.tv_sec == stamp->seconds && st.st_mtim.tv_nsec >= stamp->nanoseconds)
                                     : st.st_mtime >= get_file_dt(member, &file_dt);
        if (not_newer) {
            *kept_by = KeptBy::NotNewer;
            return MemberAction::Keep;
        }
    }
    // A newer member under Freshen or Update gets here too: `rule` decides whether times are
    // compared, `existing` whether the file is then replaced without asking.
    if (policy.existing == OverwriteRule::Overwrite) return MemberAction::Replace;
    if (policy.can_ask) return MemberAction::Ask;
    *kept_by = KeptBy::NoQuestion;
    return MemberAction::Keep;
}

FileTime member_file_time(const Archive& archive, size_t index) {
    if (const auto stamp = archive.metadata.member(index)) return {time_t(stamp->seconds), long(stamp->nanoseconds)};
    struct tm file_dt;
    return {get_file_dt(archive.files[index], &file_dt), 0};
}

MemberPlan plan_member(const ExtractSettings& s, const Archive& archive, const file_entry& member,
                       const std::string& stored_name, int destination_dir, bool to_stream,
                       PlannedFolder* last_folder) {
    MemberPlan plan;
    plan.filename = stored_name;
    // With junk_paths the stored folder is ignored throughout: masks see the bare name, and the
    // folder's path is not checked either.
    const std::string* path = s.junk_paths ? nullptr : archive.member_path(member);
    plan.has_path = path != nullptr;
    if (path) plan.path = *path;
    plan.stored = s.junk_paths ? stored_name : archive.destination_name(member, stored_name);
    // The plan returned here still has its initial action, NotSelected, and an empty `ffname`.
    if (!member_selected(s, plan.stored)) return plan;
    plan.ffname = plan.stored;

    // Comes before the name checks, so a member that would be refused on extraction is still
    // listed.
    if (s.list_only) {
        plan.action = MemberAction::List;
        return plan;
    }
    if (to_stream) {
        plan.action = is_link_member(member) ? MemberAction::NoContents : MemberAction::ToStream;
        return plan;
    }
    // Has to come before the root prefix is dropped and the file system is looked at; list and
    // stream runs create no file by this name and have returned already.
    const Refusal unsafe = unsafe_destination(path, plan.filename, plan.ffname);
    if (unsafe != Refusal::None) return refuse(plan, unsafe);
    plan.native = to_native_path(strip_root_prefix(plan.ffname, &plan.root_stripped));
    if (is_link_member(member)) {
        // The stored size is checked now, before anything reads the target into memory.
        if (member.uncompressed_file_size > format::kMaxLinkTarget) return refuse(plan, Refusal::LinkTargetTooLong);
        plan.action = MemberAction::DeferLink;
        return plan;
    }
    // The index comes from the member's address, so `member` must be an element of archive.files
    // and not a copy. plan_file gets a pointer into the local `stamp`, which lives until the call
    // returns.
    const auto stamp = archive.metadata.member(size_t(&member - archive.files.data()));
    plan_file(plan, s, member, destination_dir, last_folder, stamp ? &*stamp : nullptr);
    return plan;
}

}  // namespace zavex
