#include "extract_member.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "archive_format.h"
#include "create_path.h"
#include "failure.h"
#include "interrupt_cleanup.h"
#include "listing.h"
#include "member_decode.h"
#include "member_plan.h"
#include "member_prefetch.h"
#include "output_file.h"
#include "path_beneath.h"
#include "safe_names.h"

namespace zavex {
namespace {

const char kStandardOutput[] = "standard output";

// Acts on the policy's decision about an existing name: asks the reporter,
// or reports a name kept. Returns whether the name gives way.
bool existing_name_gives_way(ExtractorState& state, const MemberPlan& plan, const file_entry& member) {
    if (plan.action == MemberAction::Replace) return true;
    if (plan.action == MemberAction::Ask && state.reporter && state.reporter->allows_overwrite(plan)) return true;
    report_member(state, MemberEvent::Kept, plan, &member);
    ++state.kept_existing;
    return false;
}

}  // namespace

void report_member(ExtractorState& state, MemberEvent event, const MemberPlan& plan, const file_entry* member) {
    if (state.reporter) state.reporter->report(state, MemberReport{event, plan, member});
}

bool existing_file_gives_way(ExtractorState& state, MemberPlan& plan, const file_entry& member,
                             const struct stat& st, const format::FileStamp* stamp) {
    plan.action = existing_name_policy(state.settings, member, st, &plan.kept_by, stamp);
    return existing_name_gives_way(state, plan, member);
}

void skip_unwritten(ExtractorState& state) { ++state.unwritten_members; }

void pass_over(ExtractorState& state, const MemberPlan& plan, const file_entry& member) {
    report_member(state, MemberEvent::PassedOver, plan, &member);
    ++state.passed_over;
}

void note_path_written(ExtractorState& state, size_t path_index) {
    if (path_index < state.paths_written.size()) state.paths_written[path_index] = 1;
}

void report_refusal(ExtractorState& state, const MemberPlan& plan, const file_entry* member) {
    report_member(state, MemberEvent::Refused, plan, member);
    skip_unwritten(state);
}

void refuse_member(ExtractorState& state, MemberPlan plan, const file_entry* member, Refusal why, int error) {
    plan.action = MemberAction::Refuse;
    plan.refusal = why;
    plan.error = error;
    report_refusal(state, plan, member);
}

bool usable_link_target(const std::string& target) {
    return !target.empty() && target.find('\0') == std::string::npos;
}

namespace {

// Makes the folder that the plan of a new file makes first (one whose
// stored path became empty once a root or drive prefix was dropped is the
// destination folder itself), and opens the folder the file goes into
// (`parent`, closed when it cannot be opened: errno says why) with the
// file's name in it. False when the folder cannot be made (errno).
bool make_planned_folder(int destination_dir, const MemberPlan& plan, FolderFd* parent, std::string* last) {
    bool stripped = false;
    const std::string dir = strip_root_prefix(plan.path, &stripped);
    if (!dir.empty() && check_creat_path(destination_dir, dir) == 0) return false;
    parent->reset(open_parent_beneath(destination_dir, plan.native, false, last));
    return true;
}

// Writes what was decoded ahead, checked like the decoder's own output.
void write_prefetched(ExtractorState& state, const uint8_t* bytes, size_t size, const MemberSink& out,
                      const std::string& destination) {
    errno = 0;
    if (!out.put(bytes, size) || !out.flush()) throw_write_failure(destination, errno);
    if (state.on_output && size > 0) state.on_output(size);
}

// Decodes the member `ffname` into `out`, checked; a refused write names
// `destination`, and every failure of the member's own names the member.
void write_member(ExtractorState& state, const file_entry& member, const std::string& ffname, MemberSink out,
                  const std::string& destination, MemberOutput form = MemberOutput::Bytes) {
    const size_t index = size_t(&member - state.archive.files.data());
    if (const uint8_t* prefetched = state.prefetch ? state.prefetch->take(index, state.decoder) : nullptr) {
        struct DoneWith {
            MemberPrefetch& prefetch;
            size_t index;
            ~DoneWith() { prefetch.done_with(index); }
        } done{*state.prefetch, index};
        return write_prefetched(state, prefetched, member.uncompressed_file_size, out, destination);
    }
    try {
        decode_member_checked(state.decoder, member, state.members, out, state.decode, state.on_output, form);
    } catch (Failure& failure) {
        if (failure.kind == FailureKind::WriteFailed) failure.destination = destination;
        failure.member = ffname;
        throw;
    }
}

// Whether a symbolic link stands at `last` in `parent`.
bool link_at(const FolderFd& parent, const std::string& last) {
    struct stat st;
    return fstatat(parent.get(), last.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
}

// Why the planned file could not be made in `parent` (closed: its folder
// could not be opened) under `last`, the system having said `error`: a
// symbolic link that came in the way since the plan, or the file that
// cannot be opened.
Refusal refusal_found(const FolderFd& parent, const std::string& last, int error) {
    const bool link = parent.is_open() ? link_at(parent, last) : error == ELOOP;
    return link ? Refusal::LinkInTheWay : Refusal::FileNotOpened;
}

// Temporary names beside the member's file that were taken: the files of
// earlier runs that were stopped before they could finish. Nothing of them
// is removed; the user hears where they are.
void report_names_taken(ExtractorState& state, const MemberPlan& plan, const file_entry& member,
                        const OutputFile& out) {
    if (!state.reporter) return;
    for (const std::string& name : out.names_taken())
        state.reporter->report(state, MemberReport{MemberEvent::LeftoverFound, plan, &member, &name});
}

// What became of a try at the member's file.
enum class FileWritten {
    Whole,      // written and named
    NotOpened,  // the file cannot be opened (errno tells why)
    NameTaken,  // a new file's name was taken by someone else since the plan
};

// Writes the member into `last` in `parent` and gives it its name there. A
// failure to write is thrown; neither it nor a name taken leaves a damaged
// or an incomplete file: `out` removes what it made.
FileWritten write_file(ExtractorState& state, const file_entry& member, const MemberPlan& plan, const FolderFd& parent,
                const std::string& last, bool exists, bool first_try) {
    const std::string& ffname = plan.ffname;
    const size_t index = size_t(&member - state.archive.files.data());
    OutputFile out;
    const std::optional<format::FileStamp> stamp = state.archive.metadata.member(index);
    if (!parent.is_open() || !out.open(parent.get(), last, exists, member.attrib, stamp ? &*stamp : nullptr))
        return FileWritten::NotOpened;
    if (first_try) {
        report_names_taken(state, plan, member, out);
        report_member(state, MemberEvent::Writing, plan, &member);
    }
    write_member(state, member, ffname, MemberSink(out.fd()), ffname);
    const FileTime time = member_file_time(state.archive, index);
    const InterruptHold hold;  // named and counted, as an interrupt sees it
    if (!out.commit(time.seconds, time.nanoseconds)) {
        if (errno == EEXIST && !exists) return FileWritten::NameTaken;
        throw_write_failure(ffname, errno);
    }
    ++state.written_members;
    return FileWritten::Whole;
}

// After a member ran out of room (`error`): the files that workers wrote
// ahead of it take room that one processor would have left free. Whether
// they were given up, so that the member is tried once more.
bool room_given_up(ExtractorState& state, int error) {
    if (!(error == ENOSPC || error == EDQUOT) || !state.prefetch) return false;
    const bool freed = state.prefetch->give_up_writing_ahead();
    if (kNamesAhead) state.last_folder = {};  // it may be a folder made ahead, removed now
    return freed;
}

// Writes the member to its file as its plan says: into the folder the plan
// opened, or made, under the name the plan found free or giving way. False
// after a skip. What the disk says on the way (a folder that cannot be made,
// a file that cannot be opened, a link or another file come in the way
// since the plan) refuses the member as the plan's refusals do. No symbolic
// link is followed on the way.
bool write_as_planned(ExtractorState& state, const file_entry& member, const MemberPlan& plan) {
    switch (plan.action) {
        case MemberAction::Refuse: report_refusal(state, plan, &member); return false;
        case MemberAction::PassOver: pass_over(state, plan, member); return false;
        case MemberAction::Keep:
        case MemberAction::Ask:
            if (!existing_name_gives_way(state, plan, member)) return false;
            break;
        default: break;
    }
    const bool exists = plan.action != MemberAction::NewFile;
    FolderFd made;
    std::string last = plan.leaf;
    if (plan.folder_to_make && !make_planned_folder(state.destination_dir, plan, &made, &last)) {
        // A folder that finds no room is tried once more when what was
        // written ahead gave its room up, as a file is.
        int error = errno;
        bool made_now = false;
        if (room_given_up(state, error)) {
            made_now = make_planned_folder(state.destination_dir, plan, &made, &last);
            if (!made_now) error = errno;
        }
        if (!made_now) {
            refuse_member(state, plan, &member, folder_refusal(error), error);
            return false;
        }
    }
    const FolderFd& parent = plan.folder ? *plan.folder : made;
    if (!parent.is_open()) {  // a folder that was not there when planned, or is gone since it was made
        const int error = plan.folder_to_make ? errno : plan.error;
        refuse_member(state, plan, &member, refusal_found(parent, last, error), error);
        return false;
    }

    FileWritten written = FileWritten::NotOpened;
    try {
        written = write_file(state, member, plan, parent, last, exists, true);
    } catch (const Failure& failure) {
        if (failure.kind != FailureKind::WriteFailed || !room_given_up(state, failure.error)) throw;
        written = write_file(state, member, plan, parent, last, exists, false);
    }
    if (written == FileWritten::NotOpened && room_given_up(state, errno))
        written = write_file(state, member, plan, parent, last, exists, false);
    if (written != FileWritten::Whole) {
        const int error = written == FileWritten::NameTaken ? EEXIST : errno;
        refuse_member(state, plan, &member,
                      written == FileWritten::NameTaken ? Refusal::NameTaken : refusal_found(parent, last, error), error);
        return false;
    }
    return true;
}

// The member written to its file as planned, or (`named_ahead`) a new file
// that a worker wrote ahead and that has just taken its name: the reports
// and counts alike.
void extract_to_file(ExtractorState& state, const file_entry& member, const MemberPlan& plan, bool named_ahead) {
    if (plan.root_stripped) report_member(state, MemberEvent::RootStripped, plan, &member);
    // (The progress of a file written ahead is counted once the member is done.)
    if (named_ahead) report_member(state, MemberEvent::Writing, plan, &member);
    else if (!write_as_planned(state, member, plan)) return;
    note_path_written(state, plan.has_path ? member.path : 0);
    report_member(state, MemberEvent::Written, plan, &member);
}

// A new file that a worker wrote ahead (an unnamed file, with its mode and
// time), named now in the member's turn; null when there was none, or when
// it could not be named as the worker planned (an earlier member of the
// same name has the name, say): the member is then planned again and
// written the usual way, as on one processor.
std::unique_ptr<WrittenAhead> named_ahead(ExtractorState& state, const file_entry& member) {
    const size_t index = size_t(&member - state.archive.files.data());
    std::unique_ptr<WrittenAhead> ahead = state.prefetch->take_written(index, state.decoder);
    if (!ahead) return ahead;
    const InterruptHold hold;  // named (or passed) and counted, as an interrupt sees it
    const bool named = ahead->named >= 0 ? state.prefetch->pass(index, *ahead) : state.prefetch->name(index, *ahead);
    if (!named) ahead.reset();
    else ++state.written_members;
    return ahead;
}

// While the main thread writes a member itself, what workers name ahead
// keeps out of its way.
struct WayKept {
    MemberPrefetch* prefetch = nullptr;
    ~WayKept() {
        if (prefetch) prefetch->way_done();
    }
};

// Whether the plan looks at the destination in the member's turn (a link
// is made last, when nothing is ahead any more).
bool plan_meets_the_disk(const MemberPlan& plan) {
    return !plan.native.empty() && plan.action != MemberAction::NotSelected && plan.action != MemberAction::DeferLink &&
           plan.action != MemberAction::ToStream && plan.action != MemberAction::NoContents;
}

// A member refused for its name or record alone, before its destination was
// looked at: no word about a dropped root prefix comes first.
bool refused_by_name(const MemberPlan& plan) {
    return plan.action == MemberAction::Refuse &&
           (plan.refusal == Refusal::LeavesDestination || plan.refusal == Refusal::NameTooLong ||
            plan.refusal == Refusal::LinkTargetTooLong);
}

// A link member extracted to files: its target is checked now, in its turn
// (a damaged one is found where it lies), and kept while the kept ones stay
// small; the link is made once every other member is out.
void defer_link(ExtractorState& state, const file_entry& member, const MemberPlan& plan) {
    std::string target = read_link_target(state, member, plan.ffname);
    if (!usable_link_target(target)) return refuse_member(state, plan, &member, Refusal::LinkTargetUnusable, 0);
    // A target not kept is read again when the link is made.
    const bool kept = state.kept_link_target_bytes + target.size() <= kKeptLinkTargetBytes;
    if (kept) state.kept_link_target_bytes += target.size();
    const size_t index = size_t(&member - state.archive.files.data());
    state.deferred_links.push_back(DeferredLink{index, kept ? std::move(target) : std::string()});
}

}  // namespace

std::string read_link_target(ExtractorState& state, const file_entry& member, const std::string& ffname) {
    std::string target;
    write_member(state, member, ffname, MemberSink(&target), ffname);
    return target;
}

void note_matching_masks(ExtractorState& state, const std::string& ffname) {
    const ExtractSettings& s = state.settings;
    std::vector<uint8_t>& matched = state.include_mask_matched;
    matched.resize(s.filename_masks.size());
    for (size_t i = 0; i < s.filename_masks.size(); ++i)
        if (!matched[i] && mask_matches(s.filename_masks[i], s.ignore_case, ffname)) matched[i] = 1;
}

void flush_standard_output() {
    // A buffered write that failed earlier left its reason in errno.
    if (std::ferror(stdout)) throw_write_failure(kStandardOutput, errno);
    errno = 0;
    if (std::fflush(stdout) != 0) throw_write_failure(kStandardOutput, errno);
}

uint32_t decompress_file(ExtractorState& state, file_entry& file_i, FILE* output) {
    const std::unique_ptr<WrittenAhead> ahead = !output && state.prefetch ? named_ahead(state, file_i) : nullptr;
    std::optional<MemberPlan> own;
    WayKept way;
    if (!ahead) {
        const std::string stored_name = read_stored_name(file_i, state.members);
        const auto plan_it = [&] {
            own.emplace(plan_member(state.settings, state.archive, file_i, stored_name, state.destination_dir,
                                    output != nullptr, &state.last_folder));
        };
        plan_it();
        // What later members made in its way is undone first, as if they
        // were not yet written.
        if (kNamesAhead && !output && state.prefetch && plan_meets_the_disk(*own) && !refused_by_name(*own)) {
            way.prefetch = state.prefetch;
            const size_t index = size_t(&file_i - state.archive.files.data());
            if (state.prefetch->clear_way(index, own->native)) {
                state.last_folder = {};  // it may be a folder made ahead, removed now
                plan_it();
            }
        }
    }
    const MemberPlan& plan = ahead ? ahead->plan : *own;
    note_matching_masks(state, plan.stored);
    file_i.mark_as_use = plan.action != MemberAction::NotSelected;
    switch (plan.action) {
        case MemberAction::NotSelected: return 0;
        case MemberAction::List:
            report_member(state, MemberEvent::Listed, plan, &file_i);
            flush_standard_output();
            break;
        case MemberAction::NoContents: break;  // a link has no contents to write
        case MemberAction::ToStream:
            report_member(state, MemberEvent::Writing, plan, &file_i);
            write_member(state, file_i, plan.ffname, output, kStandardOutput);
            ++state.written_members;
            report_member(state, MemberEvent::Written, plan, &file_i);
            break;
        case MemberAction::DeferLink: defer_link(state, file_i, plan); break;
        default:
            if (refused_by_name(plan)) report_refusal(state, plan, &file_i);
            else extract_to_file(state, file_i, plan, ahead != nullptr);
            break;
    }
    return 1;
}

void show_banner_member(ExtractorState& state, file_entry& banner, FILE* out) {
    const std::string name = state.archive.destination_name(banner, read_stored_name(banner, state.members));
    write_member(state, banner, name, out, out == stdout ? kStandardOutput : "standard error", MemberOutput::Text);
}

}  // namespace zavex
