// How the two programs word what became of a member that was not written,
// or that comes with a notice: one table of texts, the archive program's
// beside zavex's, in the order of their kinds (member_wording.cpp), as the
// failures have theirs (failure.cpp).
#pragma once
#include <string>

#include "member_plan.h"

namespace zavex {

// The notices and skips beside the refusals.
enum class MemberNotice {
    RootStripped,        // a drive, "\" or "/" dropped in front of the name
    LeftoverFound,       // a temporary name left by an earlier run (%3)
    PassedOver,          // -f and no file to freshen
    KeptNoQuestion,      // zavex: an existing file kept where a question was due
    FolderFailedBefore,  // zavex -vv: another member of a folder already reported
    Question,            // the archive program's question about an existing name
    NoMemberMatches,     // after the run: an include mask (%1) that matched nothing
    LeftoverFolder,      // before it: an earlier run's folder (%1) beside the target
};

struct MemberWording {
    // The texts, where %1 is the member's name, %2 its folder and %3 the
    // detail (the system's reason, a limit, a name found); null where the
    // program has nothing to say.
    const char* archive_program;
    const char* zavex;
};

const MemberWording& refusal_wording(Refusal why);
const MemberWording& notice_wording(MemberNotice notice);

// `text` with %1, %2 and %3 replaced by `name`, `folder` and `detail`.
std::string worded(const char* text, const std::string& name, const std::string& folder = "",
                   const std::string& detail = "");

}  // namespace zavex
