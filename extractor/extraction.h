// The extraction library's one public header: what the archive program's
// driver, zavex and the tools outside this folder use of it. The build
// offers this header alone to other folders (extractor/CMakeLists.txt);
// the modules behind the member loop (the work ahead, the output files,
// the folders beneath the destination, the links and folders made last)
// stay inside.
#pragma once

#include "archive_dir.h"       // the archive's directories, a member's name and data
#include "decode_cost.h"       // members ordered by their cost to decode
#include "extension_reader.h"  // the extension area
#include "extraction_run.h"    // the run: load_archive, run_member_loop, check_members
#include "extractor_state.h"   // the run's settings and state
#include "failure.h"           // what ends a run, and its wordings
#include "listing.h"           // the listing's lines
#include "member_decode.h"     // one member decoded and checked
#include "member_plan.h"       // what becomes of one member
#include "member_report.h"     // the reporter each program supplies
#include "member_wording.h"    // the texts of refusals and notices
#include "overwrite_policy.h"  // the overwrite policy, made from the options
#include "member_progress.h"   // bytes counted on the program's progress line
#include "safe_names.h"        // names that stay beneath the destination
#include "stored_command.h"    // the command stored in the archive
#include "target_folder.h"     // the folder a run extracts into
#include "wildcard.h"          // masks
#include "write_checks.h"      // the checks made before the first write

namespace zavex {

// Flushes standard output; a failure (now or of an earlier buffered write)
// is thrown as Failure WriteFailed.
void flush_standard_output();

// Decodes a link member's target into memory (checked like any member);
// the archive stands at the member's data.
std::string read_link_target(ExtractorState& state, const file_entry& member, const std::string& ffname);

}  // namespace zavex
