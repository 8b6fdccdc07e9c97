// Planning a member: the options and what stands at the destination decide
// one action; the plan looks at the destination without following links
// and without changing anything there.
#include "member_plan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "archive_format.h"
#include "files.h"
#include "fs_names.h"

namespace {

namespace fs = std::filesystem;
using zavex::KeptBy;
using zavex::MemberAction;
using zavex::Refusal;
using zavex::test::TempDir;

// Stored folder paths of the test archive, numbered from 1 in records.
// "sub" lacks its final backslash: it names a folder of its own, and its
// members' names are joined to it ("subf.txt").
const std::vector<std::string> kPaths = {"sub\\", "up\\", "", "new\\", ".", "sub", "new/"};
// Each number is one more than the index in kPaths, so kSub = 1 is kPaths[0] and kNewSlash = 7 is
// kPaths[6]; 0 means no stored folder. A change to the list must be made here in step, or the rows
// plan with other folders.
enum PathIndex : uint32_t {
    kNoPath = 0, kSub = 1, kUp = 2, kEmpty = 3, kNewFolder = 4, kDot = 5, kBareSub = 6, kNewSlash = 7
};

// The members are dated 2010-06-15 12:00; "old" is older, "fresh" newer.
constexpr uint16_t kMemberDate = zavex::format::pack_date(2010, 6, 15);
constexpr uint16_t kMemberTime = zavex::format::pack_time(12, 0, 0);

// Settings from the extractor's option letters; "Z" is zavex extract (a
// question it cannot ask keeps the file). The
// overwrite letters become the policy as each program makes it.
zavex::ExtractSettings settings_from(const std::string& letters) {
    // Each letter sets one field of its own, and the policy is made once after the loop, so the
    // order of the letters does not matter: "no" and "on" give the same settings.
    zavex::ExtractSettings s;
    zavex::OverwriteOptions overwrite;
    for (const char letter : letters) {
        switch (letter) {
            case 'c': s.ignore_case = false; break;
            case 'f': overwrite.freshen_file = true; break;
            case 'j': s.junk_paths = true; break;
            case 'l': s.list_only = true; break;
            case 'n': overwrite.never_over_write_existing = true; break;
            // Stored the other way round: the letter switches the question off, so without it an
            // existing file leads to Ask.
            case 'o': overwrite.query_first = false; break;
            case 'u': overwrite.update_files = true; break;
            case 'Z': overwrite.question_possible = false; break;
            // A mistyped letter in a table fails the test instead of quietly planning with other
            // settings.
            default: ADD_FAILURE() << "no such letter " << letter;
        }
    }
    s.policy = zavex::overwrite_policy(overwrite);
    return s;
}

// Rows fill this by position, so a row that needs a late field must spell out all the ones before
// it, and a field added in the middle would shift the values of existing rows. The fields from
// kept_by on have defaults, which let the plain rows stop at the action.
struct Case {
    const char* name;
    std::string options;
    // A PathIndex, counted from 1 as in the archive's records.
    uint32_t path;
    std::string stored_name;
    MemberAction action;
    KeptBy kept_by = KeptBy::None;
    Refusal refusal = Refusal::None;
    bool link = false;
    // Becomes the member's uncompressed size. It matters for a link, where one row uses 4096 to
    // get the target refused as too long.
    uint32_t size = 100;
    bool to_stream = false;
    // Empty leaves no member out; only a list with masks in it selects.
    std::vector<std::string> include = {};
    std::vector<std::string> exclude = {};
    bool folder_to_make = false;  // the stored folder path is made before the file
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in its messages in
// place of the raw bytes of the struct. It must stay in the same namespace as Case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// dest/ holds: old (a file older than the members), fresh (newer), dir/,
// sub/, link -> old, dangling -> none, up -> ../outside.
class Destination : public testing::Test {
protected:
    // Must be declared before dest, whose initializer calls it; members are initialized in the
    // order of their declaration.
    TempDir home;
    std::string dest = home.file("dest");
    // GoogleTest runs TearDown even after a fatal failure in SetUp, and closing -1 then merely
    // returns an error.
    int dest_fd = -1;

    void SetUp() override {
        fs::create_directories(dest + "/dir");
        fs::create_directories(dest + "/sub");
        fs::create_directories(home.file("outside"));
        zavex::test::write_file(dest + "/old", "old");
        zavex::test::write_file(dest + "/fresh", "fresh");
        // One year on each side of the members' 2010, so that "old" is older and "fresh" newer
        // whatever the time zone.
        set_mtime(dest + "/old", 2000);
        set_mtime(dest + "/fresh", 2020);
        ASSERT_EQ(symlink("old", (dest + "/link").c_str()), 0);
        ASSERT_EQ(symlink("none", (dest + "/dangling").c_str()), 0);
        // The target is relative to dest, so this leads to the real folder "outside" next to it. A
        // lookup that followed the link would find a usable folder there; only one that does not
        // follow it can report a link in the way.
        ASSERT_EQ(symlink("../outside", (dest + "/up").c_str()), 0);
        // The plan gets the destination as an open folder, not as a path, and the descriptor has
        // to stay open until the last plan of the test is made.
        dest_fd = open(dest.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(dest_fd, 0);
    }
    void TearDown() override { close(dest_fd); }

    // Sets the modification time to 1 January of the year, local time, and leaves the access time
    // alone through UTIME_OMIT. tm_year counts from 1900, so 2000 becomes 100, and tm_isdst = -1
    // lets mktime work out daylight saving. A failed assertion here returns from this helper only;
    // the failure is still recorded for the test.
    static void set_mtime(const std::string& file, int year) {
        struct tm t {};
        t.tm_year = year - 1900;
        t.tm_mon = 0;
        t.tm_mday = 1;
        t.tm_isdst = -1;
        struct timespec times[2] = {{0, UTIME_OMIT}, {mktime(&t), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    }

    static zavex::Archive archive() {
        zavex::Archive a;
        a.path_list = kPaths;
        // Taken from the list, so that the count and the paths agree.
        a.path_cnt = uint32_t(kPaths.size());
        return a;
    }

    // The record carries the length of the name but not the name itself, which plan() hands over
    // separately.
    static zavex::file_entry member(const Case& c) {
        zavex::file_entry m;
        m.path = c.path;
        // The field is one byte, so a stored name may have at most 255 characters; the longest one
        // used here has 253.
        m.filename_length = uint8_t(c.stored_name.size());
        m.uncompressed_file_size = c.size;
        m.file_date.FDate_word = kMemberDate;
        m.file_time.FTime_word = kMemberTime;
        m.attrib = c.link ? zavex::format::kAttribLink : 0;
        return m;
    }

    // Builds settings, archive and record anew from the case, so one test can plan several cases
    // in turn against the same destination. The masks are set here because the option letters
    // cannot carry them.
    zavex::MemberPlan plan(const Case& c) const {
        zavex::ExtractSettings s = settings_from(c.options);
        s.filename_masks = c.include;
        s.exclude_masks = c.exclude;
        const zavex::Archive a = archive();
        return zavex::plan_member(s, a, member(c), c.stored_name, dest_fd, c.to_stream);
    }
};

// The TEST_F tests further down share this fixture but make their own cases; GetParam() has a
// value only inside the TEST_P.
class PlanMember : public Destination, public testing::WithParamInterface<Case> {};

// Everything below `root`, with each name's kind and modification time.
std::vector<std::string> snapshot(const std::string& root) {
    std::vector<std::string> entries;
    // By default the iterator does not go into linked folders, so "up" is listed as a name and not
    // entered.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        struct stat st;
        // lstat describes a link itself, which also works for the dangling one.
        lstat(e.path().c_str(), &st);
        entries.push_back(e.path().string() + " " + std::to_string(st.st_mode) + " " + std::to_string(st.st_mtime));
    }
    // The iterator gives no fixed order, so two snapshots compare equal only once they are sorted.
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST_P(PlanMember, DecidesOneActionAndChangesNothing) {
    const Case& c = GetParam();
    // Taken from home and not from dest, so that something made through the "up" link in "outside"
    // would show as well.
    const std::vector<std::string> before = snapshot(home.path);
    const zavex::MemberPlan p = plan(c);
    EXPECT_EQ(int(p.action), int(c.action));
    EXPECT_EQ(int(p.kept_by), int(c.kept_by));
    EXPECT_EQ(int(p.refusal), int(c.refusal));
    EXPECT_EQ(p.folder_to_make, c.folder_to_make);
    EXPECT_EQ(snapshot(home.path), before);
}

// Behind the four characters of "sub\\" this makes a joined name of 257 characters, although the
// name alone still fits its one-byte length.
const std::string kLongName(253, 'n');

// Many refusals carry "o" to show that overwriting does not get past them. The stream and listing
// rows use names that would be refused if the destination were looked at, so their actions prove
// that it is not. "." and ".\\x" are harmless apart but join to "..\\x". The mask "x" misses
// "sub\\x" because the whole stored name is matched, while "sub?*" hits it, the question mark
// taking the backslash. In the last row "j" drops the "up" folder, so its link no longer matters
// and "old" is replaced.
INSTANTIATE_TEST_SUITE_P(
    Table, PlanMember,
    testing::Values(
        Case{"NewNameIsAFreshFile", "", kNoPath, "new", MemberAction::NewFile},
        Case{"ExistingNameIsAQuestion", "", kNoPath, "old", MemberAction::Ask},
        Case{"OverwriteReplaces", "o", kNoPath, "old", MemberAction::Replace},
        Case{"ExistingFolderCountsAsExisting", "o", kNoPath, "dir", MemberAction::Replace},
        Case{"NeverOverwriteKeepsEvenWithO", "no", kNoPath, "old", MemberAction::Keep, KeptBy::NeverOverwrite},
        Case{"UpdateReplacesAnOlderFile", "uo", kNoPath, "old", MemberAction::Replace},
        Case{"UpdateKeepsANewerFile", "uo", kNoPath, "fresh", MemberAction::Keep, KeptBy::NotNewer},
        Case{"FreshenKeepsANewerFile", "f", kNoPath, "fresh", MemberAction::Keep, KeptBy::NotNewer},
        Case{"UpdateStillAsksWithoutO", "u", kNoPath, "old", MemberAction::Ask},
        Case{"UpdateCreatesAMissingFile", "u", kNoPath, "new", MemberAction::NewFile},
        Case{"FreshenPassesOverAMissingFile", "f", kNoPath, "new", MemberAction::PassOver},
        Case{"FreshenWinsOverUpdate", "fu", kNoPath, "new", MemberAction::PassOver},
        Case{"NoQuestionKeepsAndReports", "Z", kNoPath, "old", MemberAction::Keep, KeptBy::NoQuestion},
        Case{"NoQuestionWithOReplaces", "Zo", kNoPath, "old", MemberAction::Replace},
        Case{"LinkAtTheNameIsInTheWay", "o", kNoPath, "link", MemberAction::Refuse, KeptBy::None,
             Refusal::LinkInTheWay},
        Case{"DanglingLinkIsNotAFreeName", "", kNoPath, "dangling", MemberAction::Refuse, KeptBy::None,
             Refusal::LinkInTheWay},
        Case{"LinkOnTheWayIsInTheWay", "o", kUp, "x", MemberAction::Refuse, KeptBy::None, Refusal::LinkInTheWay},
        Case{"ExistingFolderTakesANewFile", "", kSub, "x", MemberAction::NewFile},
        Case{"MissingFolderIsMadeLater", "", kNewFolder, "x", MemberAction::NewFile, KeptBy::None, Refusal::None,
             false, 100, false, {}, {}, true},
        Case{"MissingFolderWithSlashIsMadeLater", "", kNewSlash, "x", MemberAction::NewFile, KeptBy::None,
             Refusal::None, false, 100, false, {}, {}, true},
        Case{"PathWithoutBackslashIsAFolderOfItsOwn", "", kBareSub, "f.txt", MemberAction::NewFile, KeptBy::None,
             Refusal::None, false, 100, false, {}, {}, true},
        Case{"EmptyStoredPathNamesNoFolder", "", kEmpty, "x", MemberAction::Refuse, KeptBy::None,
             Refusal::FolderNotMade},
        Case{"DotDotNameLeaves", "o", kNoPath, "..\\x", MemberAction::Refuse, KeptBy::None,
             Refusal::LeavesDestination},
        Case{"PathAndNameJoinToDotDot", "o", kDot, ".\\x", MemberAction::Refuse, KeptBy::None,
             Refusal::LeavesDestination},
        Case{"RootedDotDotLeaves", "o", kNoPath, "\\..\\x", MemberAction::Refuse, KeptBy::None,
             Refusal::LeavesDestination},
        Case{"LongerThanADestinationName", "o", kSub, kLongName, MemberAction::Refuse, KeptBy::None,
             Refusal::NameTooLong},
        Case{"LinkMemberIsMadeLast", "o", kNoPath, "old", MemberAction::DeferLink, KeptBy::None, Refusal::None,
             true},
        Case{"LinkTargetTooLong", "o", kNoPath, "new", MemberAction::Refuse, KeptBy::None,
             Refusal::LinkTargetTooLong, true, 4096},
        Case{"StreamLooksAtNoFile", "", kNoPath, "dangling", MemberAction::ToStream, KeptBy::None, Refusal::None,
             false, 100, true},
        Case{"LinkOnAStreamHasNoContents", "", kNoPath, "x", MemberAction::NoContents, KeptBy::None,
             Refusal::None, true, 100, true},
        Case{"ListingLooksAtNoFile", "l", kUp, "..\\x", MemberAction::List},
        Case{"IncludeMaskLeavesOut", "o", kNoPath, "old", MemberAction::NotSelected, KeptBy::None, Refusal::None,
             false, 100, false, {"*.txt"}},
        Case{"MaskMatchesTheWholeStoredName", "o", kSub, "x", MemberAction::NotSelected, KeptBy::None,
             Refusal::None, false, 100, false, {"x"}},
        Case{"ExcludeMaskLeavesOut", "o", kSub, "x", MemberAction::NotSelected, KeptBy::None, Refusal::None,
             false, 100, false, {}, {"sub?*"}},
        Case{"JunkedPathGoesToTheDestination", "jo", kUp, "old", MemberAction::Replace}),
    [](const testing::TestParamInfo<Case>& param_info) { return std::string(param_info.param.name); });

// Names: the stored folder and name, joined as stored, shown with slashes to
// zavex's users, and a relative native path with the root dropped.
TEST_F(PlanMember, NamesTheDestination) {
    // The empty row name is not used outside the table, and the action counts only where a line
    // below compares it.
    Case c{"", "o", kSub, "a\\b", MemberAction::NewFile};
    zavex::MemberPlan p = plan(c);
    EXPECT_EQ(p.filename, "a\\b");
    EXPECT_TRUE(p.has_path);
    EXPECT_EQ(p.path, "sub\\");
    EXPECT_EQ(p.stored, "sub\\a\\b");
    EXPECT_EQ(zavex::shown_name(p.ffname), "sub/a/b");
    EXPECT_EQ(p.native, "sub/a/b");
    EXPECT_FALSE(p.root_stripped);

    // The drive and the leading backslash are dropped from the native path, which makes it
    // relative to the destination; ffname keeps the text as stored, and root_stripped records the
    // change. The member is still planned as a new file.
    c = Case{"", "o", kNoPath, "C:\\top\\f", MemberAction::NewFile};
    p = plan(c);
    EXPECT_EQ(p.ffname, "C:\\top\\f");
    EXPECT_EQ(p.native, "top/f");
    EXPECT_TRUE(p.root_stripped);
    EXPECT_EQ(int(p.action), int(MemberAction::NewFile));

    // Without a final backslash the folder runs straight into the name, so "sub" and "f.txt"
    // become "subf.txt" and not a file inside sub.
    c = Case{"", "o", kBareSub, "f.txt", MemberAction::NewFile};
    p = plan(c);
    EXPECT_EQ(p.path, "sub");
    EXPECT_EQ(p.stored, "subf.txt");
    EXPECT_EQ(p.native, "subf.txt");

    // The record still points to "sub\\", but junking paths leaves only the name, and the plan
    // reports no folder.
    c = Case{"", "jo", kSub, "f", MemberAction::NewFile};
    p = plan(c);
    EXPECT_FALSE(p.has_path);
    EXPECT_EQ(p.stored, "f");
}

// The member is written where its plan looked: the plan of a name that
// exists, or is free in a folder that is there, holds that folder open and
// the name in it; a file whose folder is missing has no folder, and why.
TEST_F(PlanMember, HoldsTheFolderItLookedIn) {
    // Covers a plan that replaces, one that asks, one that keeps and one that makes a new file:
    // the folder is held even when nothing is going to be written.
    for (const Case& c : {Case{"", "o", kNoPath, "old", MemberAction::Replace},
                          Case{"", "", kNoPath, "old", MemberAction::Ask},
                          Case{"", "no", kNoPath, "old", MemberAction::Keep},
                          Case{"", "", kSub, "x", MemberAction::NewFile}}) {
        const zavex::MemberPlan p = plan(c);
        EXPECT_EQ(int(p.action), int(c.action)) << c.stored_name;
        // Fatal, and the pointer is tested before is_open(), so that a plan without a folder ends
        // the test here.
        ASSERT_TRUE(p.folder && p.folder->is_open()) << c.stored_name;
        // Equal to the stored name because none of these names has a folder part; for "x" the
        // folder held is sub, not the destination itself.
        EXPECT_EQ(p.leaf, c.stored_name);
    }
    // The missing folder is part of the stored name here, not of the stored path. The action is
    // still NewFile, so code that uses a plan must not take that action as a promise that a folder
    // is open.
    const zavex::MemberPlan missing = plan(Case{"", "o", kNoPath, "none\\f", MemberAction::NewFile});
    EXPECT_EQ(int(missing.action), int(MemberAction::NewFile));
    EXPECT_FALSE(missing.folder);
    EXPECT_EQ(missing.error, ENOENT);
}

// Every combination of -n, -f, -u, -o and no question possible ("Z"): the
// rule it makes, and what becomes of a member whose file is older than it
// ("old"), newer ("fresh"), or missing ("new"). -n keeps every file, also
// under -f and -u; -f adds nothing new, also under -n and -u; -f and -u keep
// a file not older than the member, and a newer member then meets -o or the
// question like any other.
struct Outcome {
    // kept_by says something only beside Keep; the other outcomes leave it at None.
    MemberAction action;
    KeptBy kept_by = KeptBy::None;
};
const Outcome kAsk{MemberAction::Ask}, kReplace{MemberAction::Replace}, kNew{MemberAction::NewFile},
    kPassOver{MemberAction::PassOver}, kNever{MemberAction::Keep, KeptBy::NeverOverwrite},
    kNotNewer{MemberAction::Keep, KeptBy::NotNewer}, kNoQuestion{MemberAction::Keep, KeptBy::NoQuestion};

// Holds both halves of the check: the rule made from the letters, and what that policy does with
// each of the three names.
struct PolicyCase {
    std::string letters;
    zavex::OverwriteRule rule;
    Outcome file_older;
    Outcome file_newer;
    Outcome no_file;
};

// The quotes make the row without letters visible in a message.
void PrintTo(const PolicyCase& c, std::ostream* os) { *os << "\"" << c.letters << "\""; }

class OverwritePolicyTable : public Destination, public testing::WithParamInterface<PolicyCase> {
protected:
    // The case's own action is only a filler, since the comparison is with the outcome given. The
    // name is added to the message because one row plans three files.
    void expect(const std::string& name, const Outcome& outcome) {
        const zavex::MemberPlan p = plan(Case{"", GetParam().letters, kNoPath, name, MemberAction::NotSelected});
        EXPECT_EQ(int(p.action), int(outcome.action)) << name;
        EXPECT_EQ(int(p.kept_by), int(outcome.kept_by)) << name;
    }
};

TEST_P(OverwritePolicyTable, LettersMakeOneRuleInTheirOrder) {
    const PolicyCase& c = GetParam();
    EXPECT_EQ(int(settings_from(c.letters).policy.rule), int(c.rule));
    // One snapshot spans all three plans, so a change made by any of them shows at the end.
    const std::vector<std::string> before = snapshot(home.path);
    expect("old", c.file_older);
    expect("fresh", c.file_newer);
    expect("new", c.no_file);
    EXPECT_EQ(snapshot(home.path), before);
}

using Rule = zavex::OverwriteRule;
// Five letters, each there or not, give 2^5 = 32 rows. "Z" alters only the cells that would
// otherwise ask: "u" asks about the older file, "uZ" keeps it with NoQuestion, and "uo" and "uoZ"
// are alike. Under "nf" the rule is Freshen, so a missing file is passed over, yet existing files
// are kept as NeverOverwrite; -n therefore works beside the rule and not only through it.
INSTANTIATE_TEST_SUITE_P(
    EveryCombination, OverwritePolicyTable,
    testing::Values(
        PolicyCase{"", Rule::Ask, kAsk, kAsk, kNew},
        PolicyCase{"Z", Rule::Ask, kNoQuestion, kNoQuestion, kNew},
        PolicyCase{"o", Rule::Overwrite, kReplace, kReplace, kNew},
        PolicyCase{"oZ", Rule::Overwrite, kReplace, kReplace, kNew},
        PolicyCase{"u", Rule::Update, kAsk, kNotNewer, kNew},
        PolicyCase{"uZ", Rule::Update, kNoQuestion, kNotNewer, kNew},
        PolicyCase{"uo", Rule::Update, kReplace, kNotNewer, kNew},
        PolicyCase{"uoZ", Rule::Update, kReplace, kNotNewer, kNew},
        PolicyCase{"f", Rule::Freshen, kAsk, kNotNewer, kPassOver},
        PolicyCase{"fZ", Rule::Freshen, kNoQuestion, kNotNewer, kPassOver},
        PolicyCase{"fo", Rule::Freshen, kReplace, kNotNewer, kPassOver},
        PolicyCase{"foZ", Rule::Freshen, kReplace, kNotNewer, kPassOver},
        PolicyCase{"fu", Rule::Freshen, kAsk, kNotNewer, kPassOver},
        PolicyCase{"fuZ", Rule::Freshen, kNoQuestion, kNotNewer, kPassOver},
        PolicyCase{"fuo", Rule::Freshen, kReplace, kNotNewer, kPassOver},
        PolicyCase{"fuoZ", Rule::Freshen, kReplace, kNotNewer, kPassOver},
        PolicyCase{"n", Rule::Never, kNever, kNever, kNew},
        PolicyCase{"nZ", Rule::Never, kNever, kNever, kNew},
        PolicyCase{"no", Rule::Never, kNever, kNever, kNew},
        PolicyCase{"noZ", Rule::Never, kNever, kNever, kNew},
        PolicyCase{"nu", Rule::Never, kNever, kNever, kNew},
        PolicyCase{"nuZ", Rule::Never, kNever, kNever, kNew},
        PolicyCase{"nuo", Rule::Never, kNever, kNever, kNew},
        PolicyCase{"nuoZ", Rule::Never, kNever, kNever, kNew},
        PolicyCase{"nf", Rule::Freshen, kNever, kNever, kPassOver},
        PolicyCase{"nfZ", Rule::Freshen, kNever, kNever, kPassOver},
        PolicyCase{"nfo", Rule::Freshen, kNever, kNever, kPassOver},
        PolicyCase{"nfoZ", Rule::Freshen, kNever, kNever, kPassOver},
        PolicyCase{"nfu", Rule::Freshen, kNever, kNever, kPassOver},
        PolicyCase{"nfuZ", Rule::Freshen, kNever, kNever, kPassOver},
        PolicyCase{"nfuo", Rule::Freshen, kNever, kNever, kPassOver},
        PolicyCase{"nfuoZ", Rule::Freshen, kNever, kNever, kPassOver}),
    [](const testing::TestParamInfo<PolicyCase>& param_info) {
        // GoogleTest does not accept an empty test name, so the row without letters needs a word
        // of its own. The other rows use their letters, which must differ from row to row.
        return param_info.param.letters.empty() ? std::string("none") : param_info.param.letters;
    });

}  // namespace
