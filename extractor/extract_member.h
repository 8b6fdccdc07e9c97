// Everything that happens to one member: selection, listing or output under
// the overwrite policy, CRC check, progress line, time stamps.
#pragma once
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>
#include <string>

#include "extraction.h"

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
void show_banner_member(ExtractorState& state, file_entry& banner, FILE* out);

// Helpers shared with what a run makes after its members (deferred_entries).
// Tells the run's reporter of `event` for the planned `member` (null: an
// empty folder); with no reporter nothing is said.
void report_member(ExtractorState& state, MemberEvent event, const MemberPlan& plan, const file_entry* member);
// Whether an existing name `st` gives way to the member under the overwrite
// policy (asking the reporter when the policy says so); the policy's
// decision goes into `plan`, and a name kept is reported and counted.
bool existing_file_gives_way(ExtractorState& state, MemberPlan& plan, const file_entry& member,
                             const struct stat& st, const format::FileStamp* stamp = nullptr);
// A selected member that could not be written: the run goes on, but does
// not end as a success.
void skip_unwritten(ExtractorState& state);
// A member with no file to freshen: reported, counted as passed over.
void pass_over(ExtractorState& state, const MemberPlan& plan, const file_entry& member);
// The run wrote something in the stored folder `path_index` (0: none), which
// then gets its stored mode and time at the end.
void note_path_written(ExtractorState& state, size_t path_index);
// Reports why a planned member is not written and counts it as unwritten.
void report_refusal(ExtractorState& state, const MemberPlan& plan, const file_entry* member);
// The planned member refused for `why` (`error`): by what the disk said
// when the plan was carried out, or by a name that a folder made last may
// not have. Reported as a refusal of its plan and counted.
void refuse_member(ExtractorState& state, MemberPlan plan, const file_entry* member, Refusal why, int error);
// Whether a link can be made to `target`: not empty, no NUL byte.
bool usable_link_target(const std::string& target);

}  // namespace zavex
