// Everything that happens to one member: selection, listing or output under
// the overwrite policy, CRC check, progress line, time stamps.
#pragma once
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <string>

#include "extraction.h"
#include "extractor_state.h"
#include "member_plan.h"

namespace zavex {

// Returns 1 when the masks selected the member (also when it was then
// skipped), 0 otherwise. In list mode the member is listed; otherwise it is
// written to `output`, or to its file when `output` is null. A member that
// cannot be written is reported, counted in `unwritten_members` and skipped.
// A damaged member and a failed write are thrown as Failure; a failed write
// leaves no incomplete file behind and every file being replaced as it was.
uint32_t decompress_file(ExtractorState& state, file_entry& file_i, FILE* output);

// Marks every include mask that matches the stored name `ffname` (a
// member's or an empty folder's), whether or not an earlier mask or an
// exclude mask decides it, so that the run can name the masks that matched
// nothing.
void note_matching_masks(ExtractorState& state, const std::string& ffname);

// Writes the banner member to `out` (standard output, or standard error
// when standard output carries the members): no masks, no progress line.
void show_banner_member(ExtractorState& state, file_entry& banner, FILE* out = stdout);

// Helpers shared with what a run makes after its members (deferred_entries).
// Whether an existing name gives way to the member under the overwrite
// policy (asking when the settings say so).
bool existing_file_gives_way(const ExtractSettings& s, const file_entry& member, const std::string& ffname,
                             const struct stat& st, const format::FileStamp* stamp = nullptr);
// The progress line of -v after "Extracting NAME: ".
void print_progress_line(const ExtractorState& state, const file_entry& member, const std::string& ffname);
// A selected member that could not be written: the run goes on, but does
// not end as a success.
void skip_unwritten(ExtractorState& state);
// A member with no file to freshen: reported, counted as passed over.
void pass_over(ExtractorState& state, const std::string& ffname);
// The run wrote something in the stored folder `path_index` (0: none), which
// then gets its stored mode and time at the end.
void note_path_written(ExtractorState& state, size_t path_index);

// The notice that a leading "\", "/" or drive was dropped from `name`.
void report_root_stripped(const std::string& name);
// Reports why a planned member is not written and counts it as unwritten.
void report_refusal(ExtractorState& state, const MemberPlan& plan);
// A member's folder `shown_path` could not be made (`error`), or meets a
// link (`why`): the archive program's text for every member, zavex's reason
// once per folder.
void report_folder_not_created(ExtractorState& state, const std::string& shown_path, const std::string& ffname,
                               Refusal why, int error);
// A member's file could not be opened for writing (`error` tells why).
void report_file_not_opened(const ExtractSettings& s, const std::string& ffname, int error);
// Decodes a link member's target into memory (checked like any member);
// the archive stands at the member's data.
std::string read_link_target(ExtractorState& state, const file_entry& member, const std::string& ffname);
// Whether a link can be made to `target`: not empty, no NUL byte.
bool usable_link_target(const std::string& target);
// Reports a name that must not be written (see unsafe_destination);
// returns whether it was refused.
bool refuse_destination(const std::string* path, const std::string& filename, const std::string& ffname);

}  // namespace zavex
