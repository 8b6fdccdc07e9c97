/*
 * Holds the texts for refused members and for notices, and fills in their placeholders. Two
 * constant tables pair each kind with one text for each program, and a lookup uses the enum value
 * itself as the row number. Checks at compile time tie the row order to the enums. A caller picks
 * one of the two texts from the row, then passes it to worded() with the name, folder and detail.
 */
#include "member_wording.h"

#include <iterator>

namespace zavex {
namespace {

// Placeholders are numbered, not positional, so a text may use them in any order or leave some
// out.
constexpr const char* kCreatePath = "Could not Create Path: %2\nSkipping: %1\n";
constexpr const char* kOpenFile = "Could not open file: %1\nFor output, skipping.\n";
constexpr const char* kCannotCreateFile = "zavex: %1: cannot create the file: %3\n";
constexpr const char* kLeavesDestination = "%1: name with \"..\" would leave the current directory, skipping\n";
constexpr const char* kNameTooLong = "%1: name too long, skipping\n";
constexpr const char* kLinkTargetTooLong = "%1: link target longer than %3 bytes, skipping\n";
constexpr const char* kLinkTargetUnusable = "%1: link target empty or holding a NUL byte, skipping\n";

struct RefusalRow {
    Refusal why;
    MemberWording wording;
};

// Every refusal, one row each: the archive program's text beside zavex's.
// The archive program names the folder for every member it refuses; zavex
// gives the system's reason, once a folder.
constexpr RefusalRow kRefusalWordings[] = {
    {Refusal::None, {nullptr, nullptr}},
    {Refusal::LeavesDestination, {kLeavesDestination, kLeavesDestination}},
    {Refusal::NameTooLong, {kNameTooLong, kNameTooLong}},
    {Refusal::LinkTargetTooLong, {kLinkTargetTooLong, kLinkTargetTooLong}},
    {Refusal::LinkInTheWay, {kCreatePath, "zavex: %2: a symbolic link is in the way (links are never followed)\n"}},
    {Refusal::FolderNotMade, {kCreatePath, "zavex: %2: cannot create the folder: %3\n"}},
    {Refusal::FileNotOpened, {kOpenFile, kCannotCreateFile}},
    {Refusal::LinkTargetUnusable, {kLinkTargetUnusable, kLinkTargetUnusable}},
    // Another process made the name between the plan and the file's naming:
    // as a file that cannot be opened, whose name is taken.
    {Refusal::NameTaken, {kOpenFile, kCannotCreateFile}},
};

struct NoticeRow {
    MemberNotice notice;
    MemberWording wording;
};

constexpr const char* kRootStripped = "%1: leading \"\\\", \"/\" or drive removed\n";
constexpr const char* kLeftover = "%1: %3 beside it was left by an earlier run that did not finish (not removed)\n";
// A macro, because the compiler joins only adjacent literals: the table puts a different beginning
// before this same ending for each program.
#define kLeftoverFolder ": left by a run that did not finish (remove it once no run is using it)\n"
constexpr const char* kNoMemberMatches = "No member matches: %1\n";
constexpr const char* kPassedOver = "File: %1\nDoes Not exist, Cannot Freshen.\n";

constexpr NoticeRow kNoticeWordings[] = {
    {MemberNotice::RootStripped, {kRootStripped, kRootStripped}},
    {MemberNotice::LeftoverFound, {kLeftover, kLeftover}},
    {MemberNotice::PassedOver, {kPassedOver, kPassedOver}},
    {MemberNotice::KeptNoQuestion, {nullptr, "%1: exists, kept (overwrite with -o)\n"}},
    {MemberNotice::FolderFailedBefore, {nullptr, "zavex: %1: not written, its folder could not be created\n"}},
    {MemberNotice::Question, {"File: %1\nAlready Exists. Overwrite? y/n ", nullptr}},
    {MemberNotice::NoMemberMatches, {kNoMemberMatches, kNoMemberMatches}},
    {MemberNotice::LeftoverFolder, {"%1" kLeftoverFolder, "zavex: %1" kLeftoverFolder}},
};

// Row i must hold the kind whose value is i, so two swapped rows, or one dropped from the middle,
// stop the build instead of giving a member the wrong text. This relies on enums that count up
// from 0 without gaps.
template <typename Row, typename Kind, size_t N>
constexpr bool rows_in_order(const Row (&rows)[N], Kind Row::*kind) {
    for (size_t i = 0; i < N; ++i)
        if (rows[i].*kind != Kind(i)) return false;
    return true;
}
static_assert(rows_in_order(kRefusalWordings, &RefusalRow::why), "one row per refusal, in the order of Refusal");
static_assert(rows_in_order(kNoticeWordings, &NoticeRow::notice), "one row per notice, in the order of MemberNotice");

}  // namespace

// The index is not checked at run time, so a new refusal needs its row here. The reference points
// into a constant table and stays valid.
const MemberWording& refusal_wording(Refusal why) { return kRefusalWordings[size_t(why)].wording; }

const MemberWording& notice_wording(MemberNotice notice) { return kNoticeWordings[size_t(notice)].wording; }

// `text` must not be null, though some table entries are: the caller tests for that first.
// Inserted strings are not scanned again, so a member named "a%2" keeps its "%2".
std::string worded(const char* text, const std::string& name, const std::string& folder, const std::string& detail) {
    std::string out;
    for (const char* p = text; *p; ++p) {
        // At the last character p[1] is the closing NUL, so a "%" there, or before anything but 1
        // to 3, is copied as it stands.
        if (p[0] == '%' && p[1] >= '1' && p[1] <= '3') {
            out += p[1] == '1' ? name : p[1] == '2' ? folder : detail;
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

}  // namespace zavex
