// What the extraction library tells the program about each member. The
// library prints nothing: every outcome (the plan's action, a refusal with
// its reason, a skip, a notice) goes to a reporter that the program
// supplies, which words it, and which asks the questions. A report is one
// virtual call; nothing is reported per byte.
#pragma once
#include <cstdint>
#include <string>

#include "archive_dir.h"
#include "member_plan.h"

namespace zavex {

struct ExtractorState;

enum class MemberEvent : uint8_t {
    Listed,         // list mode: the member's line of the listing
    Writing,        // its bytes are about to be written (-v: "Extracting NAME: ")
    Written,        // written whole (-v: the progress line)
    RootStripped,   // a drive, "\" or "/" was dropped in front of its name
    LeftoverFound,  // a temporary name beside its file, left by an earlier run
    Kept,           // an existing name stays as it is (`plan.kept_by` says why)
    PassedOver,     // -f, and there is no file to freshen
    Refused,        // not written: `plan.refusal` and `plan.error` say why
};

struct MemberReport {
    MemberEvent event;
    // The member's plan; a refusal found at the disk is in it. Its names
    // are as stored (folders joined with "\"): how they are shown is the
    // reporter's choice.
    const MemberPlan& plan;
    const file_entry* member = nullptr;     // null for an empty folder
    const std::string* leftover = nullptr;  // LeftoverFound: the name found
};

class ExtractionReporter {
public:
    // One outcome of one member. It may throw (a Failure ends the member);
    // `state` is the run's, for what the report needs to show (a link's
    // target in a listing, the progress column).
    virtual void report(ExtractorState& state, const MemberReport& report) = 0;
    // An existing name under the policy's question (MemberAction::Ask):
    // whether it gives way to the member.
    virtual bool allows_overwrite(const MemberPlan& plan) = 0;
    // After the run: an include mask, as typed, that matched no member.
    virtual void unmatched_mask(const std::string& typed) = 0;
    // Before it: a folder of an earlier run that did not finish, found
    // beside the target folder (TargetFolder::leftovers).
    virtual void leftover_folder(const std::string& path) = 0;

protected:
    ~ExtractionReporter() = default;
};

// The folder a refusal of a folder names: the member's stored folder, or
// the member itself when it has none.
inline const std::string& refused_folder(const MemberPlan& plan) { return plan.has_path ? plan.path : plan.ffname; }

// The progress line of -v after "Extracting NAME: ", for a name shown
// `shown_length` bytes long: tabs to the progress column, the sizes and the
// ratio (with `wide`, wide_percent's).
std::string progress_line(const ExtractorState& state, const file_entry& member, size_t shown_length, bool wide);

}  // namespace zavex
