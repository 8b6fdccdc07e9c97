#include "extract_reporter.h"

#include <cstdio>
#include <cstring>

#include "fs_names.h"
#include "printable.h"

namespace zavex {
namespace {

// A stored name as zavex shows it: "/" between folders, control bytes as
// "\xHH".
std::string shown(const std::string& stored) { return printable_name(shown_name(stored)); }

void say(const char* text, const std::string& name, const std::string& folder = "", const std::string& detail = "") {
    std::fputs(worded(text, shown(name), shown(folder), detail).c_str(), stderr);
    std::fflush(stderr);
}

void say(MemberNotice notice, const std::string& name, const std::string& detail = "") {
    say(notice_wording(notice).zavex, name, "", detail);
}

// Masks as typed and paths of folders are shown as they are, not as names
// stored with "\".
void say_as_typed(MemberNotice notice, const std::string& text) {
    std::fputs(worded(notice_wording(notice).zavex, printable_name(text)).c_str(), stderr);
    std::fflush(stderr);
}

}  // namespace

void ZavexReporter::report(ExtractorState& state, const MemberReport& r) {
    const MemberPlan& plan = r.plan;
    switch (r.event) {
        case MemberEvent::Listed: return list(state, *r.member, plan.ffname);
        case MemberEvent::Writing:
            if (state.settings.verbose) std::printf("Extracting %s: ", shown(plan.ffname).c_str());
            return;
        case MemberEvent::Written:
            if (!state.settings.verbose) return;
            std::fputs(progress_line(state, *r.member, shown(plan.ffname).size(), true).c_str(), stdout);
            return flush_standard_output();
        case MemberEvent::RootStripped: return say(MemberNotice::RootStripped, plan.ffname);
        case MemberEvent::LeftoverFound:
            if (!quiet_) say(MemberNotice::LeftoverFound, plan.ffname, shown(*r.leftover));
            return;
        case MemberEvent::PassedOver: return say(MemberNotice::PassedOver, plan.ffname);
        case MemberEvent::Kept:
            if (plan.kept_by == KeptBy::NoQuestion && !quiet_) say(MemberNotice::KeptNoQuestion, plan.ffname);
            return;
        case MemberEvent::Refused: return refused(state, plan);
    }
}

void ZavexReporter::unmatched_mask(const std::string& typed) { say_as_typed(MemberNotice::NoMemberMatches, typed); }

void ZavexReporter::leftover_folder(const std::string& path) { say_as_typed(MemberNotice::LeftoverFolder, path); }

// The listing's line; a link shows its target, read in its turn.
void ZavexReporter::list(ExtractorState& state, const file_entry& member, const std::string& ffname) {
    if (list_modes_) {
        const auto stamp = state.archive.metadata.member(size_t(&member - state.archive.files.data()));
        print_listing_mode(stdout, member, stamp ? &*stamp : nullptr);
    }
    std::string name = shown_name(ffname);
    if (is_link_member(member) && member.uncompressed_file_size <= format::kMaxLinkTarget)
        name += " -> " + read_link_target(state, member, ffname);
    list_file(stdout, member, name, true);
}

// A folder that cannot be made is explained once, with the system's
// reason; its other members only with -vv.
void ZavexReporter::refused(const ExtractorState& state, const MemberPlan& plan) {
    const bool of_folder = plan.refusal == Refusal::LinkInTheWay || plan.refusal == Refusal::FolderNotMade;
    if (!of_folder || failed_folders_.insert(shown_name(refused_folder(plan))).second)
        return say(refusal_wording(plan.refusal).zavex, plan.ffname, refused_folder(plan),
                   plan.refusal == Refusal::LinkTargetTooLong ? std::to_string(format::kMaxLinkTarget)
                                                              : std::strerror(plan.error));
    if (state.settings.verbose) say(MemberNotice::FolderFailedBefore, plan.ffname);
}

}  // namespace zavex
