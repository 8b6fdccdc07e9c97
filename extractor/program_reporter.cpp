/*
 * Turns each member event into the archive program's output. Listings and the -v lines go to
 * standard output; notices, refusals and the overwrite question go to standard error, flushed at
 * once. With -v, a Writing event starts a line that the Written event for the same member
 * continues, so the two must come in that order.
 */
#include "program_reporter.h"

#include <cstdio>
#include <string>

#include "case_table.h"
#include "console_key.h"
#include "printable.h"
#include "progress_line.h"

namespace zavex {
namespace {

// Writes `text` (%1 the name, %2 its folder, %3 the detail) on standard
// error and flushes it.
void say(const char* text, const std::string& name, const std::string& folder = "", const std::string& detail = "") {
    // Only the name and folder are made printable here; `detail` goes in unchanged, so a caller
    // passes it already printable, as LeftoverFound does.
    std::fputs(worded(text, printable_name(name), printable_name(folder), detail).c_str(), stderr);
    std::fflush(stderr);
}

void say(MemberNotice notice, const std::string& name, const std::string& detail = "") {
    say(notice_wording(notice).archive_program, name, "", detail);
}

}  // namespace

void ProgramReporter::report(ExtractorState& state, const MemberReport& r) {
    const MemberPlan& plan = r.plan;
    const bool verbose = state.settings.verbose;
    switch (r.event) {
        case MemberEvent::Listed: return list_file(stdout, *r.member, plan.ffname);
        case MemberEvent::Writing:
            // darch_len in settings.h counts the 13 characters printed here besides the name, so
            // the two must change together.
            if (verbose) std::printf("Extracting %s: ", printable_name(plan.ffname).c_str());
            return;
        case MemberEvent::Written:
            if (!verbose) return;
            // The length is that of the printable name, as Writing printed it, not of the raw one.
            std::fputs(progress_line(state, *r.member, printable_name(plan.ffname).size(), false).c_str(), stdout);
            return flush_standard_output();
        case MemberEvent::RootStripped: return say(MemberNotice::RootStripped, plan.ffname);
        case MemberEvent::LeftoverFound: return say(MemberNotice::LeftoverFound, plan.ffname, printable_name(*r.leftover));
        case MemberEvent::PassedOver: return say(MemberNotice::PassedOver, plan.ffname);
        case MemberEvent::Kept: return;  // by -n, -f or -u, or by the answer: nothing to say
        case MemberEvent::Refused:
            return say(refusal_wording(plan.refusal).archive_program, plan.ffname, refused_folder(plan),
                       std::to_string(uint64_t(format::kMaxLinkTarget)));
    }
}

void ProgramReporter::unmatched_mask(const std::string& typed) { say(MemberNotice::NoMemberMatches, typed); }

void ProgramReporter::leftover_folder(const std::string& path) { say(MemberNotice::LeftoverFolder, path); }

bool ProgramReporter::allows_overwrite(const MemberPlan& plan) {
    const ProgressPause no_progress_line;
    std::fputs(worded(notice_wording(MemberNotice::Question).archive_program, printable_name(plan.ffname)).c_str(),
               stderr);
    std::fflush(stderr);
    const unsigned char choice = read_answer_key();
    std::fputs("\n", stderr);
    std::fflush(stderr);
    // Only y or Y allows the overwrite; any other key refuses it.
    return lower_case(choice) == 'y';
}

}  // namespace zavex
