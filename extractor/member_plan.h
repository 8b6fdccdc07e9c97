// What becomes of one member, decided in one place before anything is
// written: its destination name, where that name lies beneath the
// destination folder, and the one action to take. The member loop acts on
// the plan; the prefetch thread asks the same question to choose what to
// decode ahead; messages name the refusal the plan gives.
#pragma once
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>

#include "archive_dir.h"
#include "extractor_state.h"
#include "path_beneath.h"

namespace zavex {

enum class MemberAction {
    NotSelected,  // the masks leave it out
    List,         // list mode: one line of the listing
    ToStream,     // its bytes go to the supplied stream (standard output)
    NoContents,   // a link member on a stream: there is nothing to write
    NewFile,      // its name is free: folders made as needed, then the file
    Replace,      // an existing name gives way under the overwrite policy
    Ask,          // an existing name: the user decides
    Keep,         // an existing name stays as it is; `kept_by` says which rule
    PassOver,     // -f, and there is no file to freshen
    DeferLink,    // a link member: its target read now, the link made last
    Refuse,       // not written; `refusal` says why
};

// The rule of the overwrite policy that keeps an existing name.
enum class KeptBy {
    None,
    NeverOverwrite,  // -n
    NotNewer,        // -f or -u, and the member is not newer than the file
    NoQuestion,      // a question is due but none can be asked (zavex): reported
};

// Why a selected member is not written.
enum class Refusal {
    None,
    LeavesDestination,  // a ".." component, as stored or once a root is dropped
    NameTooLong,        // longer than a destination name or folder path may be
    LinkTargetTooLong,  // a link member whose target is longer than a link holds
    LinkInTheWay,       // a symbolic link on the way to the name, or at it
    FolderNotMade,      // its folder cannot be made (`error`)
    FileNotOpened,      // found while writing: its file cannot be opened (`error`)
    LinkTargetUnusable, // found while writing: a link target empty or holding a NUL
    NameTaken,          // found while writing: a new file's name taken since the plan
};

struct MemberPlan {
    std::string filename;      // the stored name
    bool has_path = false;     // whether the member goes to a stored folder
    std::string path;          // that folder's stored path ("" when none)
    std::string stored;        // folder and name as stored: what masks match
    std::string ffname;        // the destination name: `stored`, unless not selected
    std::string native;        // relative file-system path, root prefix dropped
    bool root_stripped = false;  // a drive, "\" or "/" was dropped in front
    MemberAction action = MemberAction::NotSelected;
    KeptBy kept_by = KeptBy::None;
    Refusal refusal = Refusal::None;
    int error = 0;             // errno behind a refusal, or why a new file's folder was not there
    struct stat existing {};   // the existing name (Replace, Ask, Keep)
    // For a new file and for an existing name: the file's name in its
    // folder; in a folder that was there, that folder too, opened as
    // planned, and the file is written there (a new file without it needs
    // its folder made first).
    std::shared_ptr<FolderFd> folder;
    std::string leaf;
    // A new file whose stored folder path is made first (check_creat_path):
    // a folder that was not found, or a path stored without its final "\",
    // which names a folder of its own beside the file (the path "sub" and
    // the name "f.txt" make the folder "sub" and the file "subf.txt").
    bool folder_to_make = false;

    // Whether the member's bytes are written without a question.
    bool writes_without_question() const {
        return action == MemberAction::ToStream || action == MemberAction::NewFile ||
               action == MemberAction::Replace;
    }
};

// Plans `member`, whose stored name `stored_name` the caller has read, for
// a run with `settings` over `archive`; with `to_stream` its bytes go to a
// stream the caller holds, otherwise to a file beneath `destination_dir`
// (a folder descriptor, or AT_FDCWD). Prints nothing and changes nothing:
// it only looks at the destination, beneath the folder and without
// following any symbolic link. With `last_folder`, a member in the folder
// it holds uses that folder's descriptor, and another folder opened
// replaces it.
MemberPlan plan_member(const ExtractSettings& settings, const Archive& archive, const file_entry& member,
                       const std::string& stored_name, int destination_dir, bool to_stream,
                       PlannedFolder* last_folder = nullptr);

// What the overwrite policy makes of an existing name `st`: Replace, Ask or
// Keep (with the rule in `kept_by`). Never keeps it first; under Freshen and
// Update a member not newer than the file keeps it; then Overwrite replaces,
// and Ask asks, or keeps it when no question can be asked.
// With the metadata record, `stamp` is the member's time for -f and -u
// (to the nanosecond, as files get it); else its date and time words.
MemberAction existing_name_policy(const ExtractSettings& settings, const file_entry& member, const struct stat& st,
                                  KeptBy* kept_by, const format::FileStamp* stamp = nullptr);

// The modification time member `index` of `archive` is written with: the
// metadata record's, to the nanosecond, else its stored date and time as
// local time.
struct FileTime {
    time_t seconds;
    long nanoseconds;
};
FileTime member_file_time(const Archive& archive, size_t index);

// Whether the wildcard `mask` matches the whole stored name `name`.
bool mask_matches(const std::string& mask, bool ignore_case, const std::string& name);

// Whether the include and exclude masks select the stored name `name`.
bool member_selected(const ExtractSettings& settings, const std::string& name);

// A name that must not or cannot be written as a file: a ".." component in
// the folder's path, the name or the joined name (a path "." and a name ".\x"
// make "..\x"), or a name or path longer than allowed. Refusal::None if safe.
Refusal unsafe_destination(const std::string* path, const std::string& filename, const std::string& ffname);

// A folder that could not be opened or made with `error`.
inline Refusal folder_refusal(int error) {
    return error == ELOOP ? Refusal::LinkInTheWay : Refusal::FolderNotMade;
}

// Longest destination name and directory path that are extracted to files.
constexpr size_t kMaxDestinationName = 256;
constexpr size_t kMaxDirectoryPath = 297;

}  // namespace zavex
